add_executable(bench_chart chart_render_bench.cpp)
target_link_libraries(bench_chart PRIVATE chart benchmark::benchmark)
