# The program image, packed with its resource block into QUOX.EXE.
if(EXISTS ${CMAKE_SOURCE_DIR}/show/main.cpp)
  file(GLOB CAPTURE_SOURCES CONFIGURE_DEPENDS tools/capture/*.cpp)
  add_executable(quox show/main.cpp ${CAPTURE_SOURCES})
  target_link_libraries(quox PRIVATE quox_show PkgConfig::PNG)
endif()
