# libFuzzer targets: every fuzz/NAME_fuzz.cpp is the program NAME_fuzz, built
# with QUOX_FUZZ on. Each links all the layers and surface-script's library,
# sees the whole source tree, and finds the build's generated files (songs,
# driver items) in QUOX_GENERATED_DIR. Its seeds are fuzz/corpus/NAME/.
# ./quox.sh fuzz [SECONDS] builds them in build-fuzz/ and runs each.
if(QUOX_FUZZ)
  file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(source ${FUZZ_SOURCES})
    get_filename_component(target ${source} NAME_WE)
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE quox_show surface_script)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${target} PRIVATE QUOX_GENERATED_DIR="${GENERATED_DIR}")
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(${target} songs drivers)
  endforeach()
endif()
