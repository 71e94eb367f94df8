# One test program per area; each links what its area needs.
if(GTest_FOUND)
  foreach(area surface platform sound show capture)
    file(GLOB AREA_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
    if(AREA_TESTS)
      add_executable(test_${area} ${AREA_TESTS})
      target_link_libraries(test_${area} PRIVATE quox_show GTest::gtest_main)
      target_compile_definitions(test_${area} PRIVATE
        QUOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUOX_BINARY_DIR="${CMAKE_BINARY_DIR}")
      add_test(NAME ${area} COMMAND test_${area} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    endif()
  endforeach()
endif()
