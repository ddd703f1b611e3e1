# Start-up of the window mode; prints milliseconds, asserts nothing.
add_executable(bench_ui_startup ui_startup.cpp)
target_link_libraries(bench_ui_startup PRIVATE app_window)
