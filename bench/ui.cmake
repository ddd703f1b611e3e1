# Start-up of the window mode; prints milliseconds, asserts nothing.
add_executable(bench_ui_startup ui_startup.cpp)
target_link_libraries(bench_ui_startup PRIVATE app_window)
# The window's cost per sample while it records, with the status panel's aids off and on.
add_executable(bench_window_per_sample window_per_sample_bench.cpp)
target_link_libraries(bench_window_per_sample PRIVATE ui test_support)
