# Benchmarks (Google Benchmark).
if(benchmark_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/bench/engine_bench.cpp)
  add_executable(engine_bench bench/engine_bench.cpp)
  target_link_libraries(engine_bench PRIVATE quox_show benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(engine_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(engine_bench PRIVATE QUOX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
if(benchmark_FOUND)
  add_executable(surface_bench bench/surface_bench.cpp)
  target_link_libraries(surface_bench PRIVATE quox_surface benchmark::benchmark)
endif()

# The A/V benchmark's programs (bench/av_sync.sh).
pkg_check_modules(X11 IMPORTED_TARGET x11)
if(X11_FOUND)
  add_executable(av_sync_probe bench/av_sync_probe.cpp)
  target_link_libraries(av_sync_probe PRIVATE PkgConfig::PULSE PkgConfig::PIPEWIRE PkgConfig::X11)
  target_include_directories(av_sync_probe PRIVATE ${CMAKE_SOURCE_DIR})
endif()
add_executable(av_sync_analyze bench/av_sync_analyze.cpp)
target_link_libraries(av_sync_analyze PRIVATE PkgConfig::OPENMPT)

# The lens frame's host time (also built in the browser build, cmake/web.cmake).
add_executable(lens_frame bench/lens_frame.cpp)
target_link_libraries(lens_frame PRIVATE quox_show)
target_include_directories(lens_frame PRIVATE ${CMAKE_SOURCE_DIR})

# The bare SDL2 program that bench/live_cpu.sh measures the live window against.
add_executable(bare_sdl bench/bare_sdl.cpp)
target_link_libraries(bare_sdl PRIVATE PkgConfig::SDL2)
