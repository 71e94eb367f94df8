# One test program per area; each links what its area needs.
if(GTest_FOUND)
  foreach(area surface platform sound show capture program)
    file(GLOB AREA_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
    if(AREA_TESTS)
      add_executable(test_${area} ${AREA_TESTS})
      target_link_libraries(test_${area} PRIVATE quox_show GTest::gtest_main PkgConfig::PNG)
      target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR})
      target_compile_definitions(test_${area} PRIVATE
        QUOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUOX_BINARY_DIR="${CMAKE_BINARY_DIR}")
      add_test(NAME ${area} COMMAND test_${area} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
  endforeach()
endif()

# The song tests read the generated modules and use the GDM writer.
if(TARGET test_sound)
  target_link_libraries(test_sound PRIVATE song_sources)
  add_dependencies(test_sound songs)
  if(XMP_FOUND)
    target_link_libraries(test_sound PRIVATE PkgConfig::XMP)
    target_compile_definitions(test_sound PRIVATE QUOX_HAVE_XMP)
  endif()
endif()

# The surface tests run the surface-script tool.
if(TARGET test_surface AND TARGET surface-script)
  add_dependencies(test_surface surface-script)
endif()
