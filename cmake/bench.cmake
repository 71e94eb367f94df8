# Benchmarks (Google Benchmark).
if(benchmark_FOUND AND EXISTS ${CMAKE_SOURCE_DIR}/bench/engine_bench.cpp)
  add_executable(engine_bench bench/engine_bench.cpp)
  target_link_libraries(engine_bench PRIVATE quox_show benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(engine_bench PRIVATE QUOX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
