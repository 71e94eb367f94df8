# Run as a test (cmake -P): the layers' include roots stop a wrong-way
# include by name; this stops the ways around them, a path that climbs out of
# its root (".." anywhere in it) or starts at the file system's root, and
# keeps the program and the songs off the build's tools.
file(GLOB_RECURSE sources
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/surface/*.cpp ${SOURCE_DIR}/surface/*.h
  ${SOURCE_DIR}/sound/*.cpp ${SOURCE_DIR}/sound/*.h
  ${SOURCE_DIR}/show/*.cpp ${SOURCE_DIR}/show/*.h
  ${SOURCE_DIR}/scenes/*.cpp ${SOURCE_DIR}/scenes/*.h
  ${SOURCE_DIR}/program/*.cpp ${SOURCE_DIR}/program/*.h
  ${SOURCE_DIR}/songs/*.cpp ${SOURCE_DIR}/songs/*.h)
set(bad "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*\\.\\.|/|tools/)")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(APPEND bad "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "includes that go around the layers' include roots:${bad}")
endif()
