# Run as a test (cmake -P): the layers' include roots stop a wrong-way
# include by name; this stops the ways around them, a path that climbs out of
# its root ("../") or starts at the file system's root.
file(GLOB_RECURSE sources
  ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h
  ${SOURCE_DIR}/surface/*.cpp ${SOURCE_DIR}/surface/*.h
  ${SOURCE_DIR}/sound/*.cpp ${SOURCE_DIR}/sound/*.h
  ${SOURCE_DIR}/show/*.cpp ${SOURCE_DIR}/show/*.h
  ${SOURCE_DIR}/scenes/*.cpp ${SOURCE_DIR}/scenes/*.h
  ${SOURCE_DIR}/program/*.cpp ${SOURCE_DIR}/program/*.h)
set(bad "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\.|/)")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    string(APPEND bad "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "includes that go around the layers' include roots:${bad}")
endif()
