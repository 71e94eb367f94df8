# One test program per area; each links what its area needs and the shared
# support of tests/support: the entry, which resets the whole machine before
# every test, scratch folders, child programs on pseudo-terminals and X
# servers of a test's own. ctest runs each test on its own
# (gtest_discover_tests), so they run in parallel, those with X servers too;
# a test's own waits end before QUOX_TEST_TIMEOUT, so one that hangs fails
# with its own message.
# The sanitizer build runs the live show several times slower.
if(QUOX_SANITIZE)
  set(QUOX_TEST_TIMEOUT_DEFAULT 300)
else()
  set(QUOX_TEST_TIMEOUT_DEFAULT 120)
endif()
set(QUOX_TEST_TIMEOUT ${QUOX_TEST_TIMEOUT_DEFAULT} CACHE STRING "Seconds one test may take before ctest stops it")

# The environment of every test. LeakSanitizer ignores the system libraries'
# own leaks in live runs (and says nothing when none is met); a leak it reports
# is ours. The test entry also sets it for the programs a test starts, when a
# test program runs without ctest.
set(QUOX_LSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0")
set(QUOX_TEST_ENVIRONMENT "LSAN_OPTIONS=${QUOX_LSAN_OPTIONS}")

if(GTest_FOUND)
  include(GoogleTest)
  file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  foreach(area surface platform audio sound show capture program)
    file(GLOB AREA_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
    if(AREA_TESTS)
      add_executable(test_${area} ${AREA_TESTS} ${TEST_SUPPORT_SOURCES})
      target_link_libraries(test_${area} PRIVATE quox_show GTest::gtest PkgConfig::PNG)
      target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR})
      target_compile_definitions(test_${area} PRIVATE
        QUOX_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUOX_BINARY_DIR="${CMAKE_BINARY_DIR}"
        QUOX_LSAN_OPTIONS="${QUOX_LSAN_OPTIONS}" QUOX_TEST_TIMEOUT=${QUOX_TEST_TIMEOUT})
      set(discovery WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
      if(area STREQUAL "audio")
        # They run a sound server of their own and time what it plays: alone,
        # so that a busy machine does not blur the timing.
        gtest_discover_tests(test_${area} ${discovery}
          PROPERTIES TIMEOUT ${QUOX_TEST_TIMEOUT} RUN_SERIAL TRUE ENVIRONMENT "${QUOX_TEST_ENVIRONMENT}")
      else()
        gtest_discover_tests(test_${area} ${discovery}
          PROPERTIES TIMEOUT ${QUOX_TEST_TIMEOUT} ENVIRONMENT "${QUOX_TEST_ENVIRONMENT}")
      endif()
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

# No include goes around the layers' include roots.
add_test(NAME include_paths_stay_in_their_layer
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
