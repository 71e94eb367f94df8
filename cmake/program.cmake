# The program's own parts around the show: its options, the card choice, the
# screenshot, the show's run. Its root holds program/'s own files only: the
# capture (program/capture/) is the layer above it.
file(GLOB PROGRAM_SOURCES CONFIGURE_DEPENDS program/*.cpp)
list(FILTER PROGRAM_SOURCES EXCLUDE REGEX "/main\\.cpp$")
add_library(quox_program STATIC ${PROGRAM_SOURCES} ${WINDOW_ICON_SOURCE})
quox_layer_files_root(quox_program program)
target_link_libraries(quox_program PUBLIC quox_show)
set_property(SOURCE program/options.cpp APPEND PROPERTY COMPILE_DEFINITIONS QUOX_VERSION="${PROJECT_VERSION}")

# The program image, packed with its resource block into QUOX.EXE.
if(EXISTS ${CMAKE_SOURCE_DIR}/program/main.cpp)
  # The capture tool, on the program's parts; a library of its own for its
  # tests. The browser's build (cmake/web.cmake) leaves out its video (the one
  # part that runs ffmpeg) and its PNG frames.
  file(GLOB CAPTURE_SOURCES CONFIGURE_DEPENDS program/capture/*.cpp)
  list(FILTER CAPTURE_SOURCES EXCLUDE REGEX "/(video|frames)_refused\\.cpp$")
  add_library(quox_capture STATIC ${CAPTURE_SOURCES})
  quox_layer_root(quox_capture program/capture)
  target_link_libraries(quox_capture PUBLIC quox_program Threads::Threads ${CMAKE_DL_LIBS})
  # libavformat's headers only: the lossless video loads the libraries.
  target_include_directories(quox_capture PRIVATE ${LIBAV_INCLUDE_DIRS})
  # The entry of both programs, on the capture and the program's parts.
  add_executable(quox program/main.cpp)
  target_link_libraries(quox PRIVATE quox_capture)
  # A release image carries no symbols; the block goes after whatever image
  # the link gives.
  target_link_options(quox PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
endif()

include(cmake/drivers.cmake)

# QUOX.EXE: the image of `quox` with the base cell filled in and the seven
# items appended; quox-capture is a link to it (the program looks at its name).
add_executable(pack_exe tools/pack_exe.cpp)
target_include_directories(pack_exe PRIVATE ${CMAKE_SOURCE_DIR})
if(TARGET quox AND DEFINED MODULE1_FILE AND DEFINED MODULE2_FILE)
  set(QUOX_EXE ${CMAKE_BINARY_DIR}/QUOX.EXE)
  add_custom_command(OUTPUT ${QUOX_EXE}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/quox-capture
    COMMAND pack_exe $<TARGET_FILE:quox> ${QUOX_EXE} ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
    COMMAND ${CMAKE_COMMAND} -E create_symlink QUOX.EXE ${CMAKE_BINARY_DIR}/quox-capture
    DEPENDS pack_exe quox ${MODULE1_FILE} ${MODULE2_FILE} ${DRIVER_FILES}
    COMMENT "Packing QUOX.EXE")
  add_custom_target(quox_exe ALL DEPENDS ${QUOX_EXE})
  if(TARGET songs)
    add_dependencies(quox_exe songs)
  endif()
  # The tests open or run QUOX.EXE; tests.cmake defines their targets later.
  function(quox_tests_need_exe)
    foreach(area platform sound show capture program)
      if(TARGET test_${area})
        add_dependencies(test_${area} quox_exe)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL quox_tests_need_exe)
else()
  message(STATUS "QUOX.EXE not packed: needs the quox target and MODULE1_FILE / MODULE2_FILE")
endif()

include(cmake/bench.cmake)

# The program's tests link its own parts.
function(quox_program_tests_link)
  if(TARGET test_program)
    target_link_libraries(test_program PRIVATE quox_program util)
    target_compile_definitions(test_program PRIVATE QUOX_VERSION="${PROJECT_VERSION}"
                               QUOX_CMAKE_COMMAND="${CMAKE_COMMAND}")
    add_dependencies(test_program icons)
  endif()
endfunction()
cmake_language(DEFER CALL quox_program_tests_link)

# The capture's tests drive its video writer directly.
function(quox_capture_tests_link)
  if(TARGET test_capture AND TARGET quox_capture)
    target_link_libraries(test_capture PRIVATE quox_capture)
  endif()
endfunction()
cmake_language(DEFER CALL quox_capture_tests_link)
