# Acquisition benchmarks: readings per second through the read cycle and the thread's pass.
add_executable(bench_acquisition ${CMAKE_CURRENT_LIST_DIR}/acquisition_throughput.cpp)
target_link_libraries(bench_acquisition PRIVATE acquisition test_support benchmark::benchmark)
