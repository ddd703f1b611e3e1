# Waiting for a meter: CPU share with and without enumerating only after changes, and the time from
# plugging a device in to the attempt that sees it. Prints figures, asserts nothing.
add_executable(bench_device_wait ${CMAKE_CURRENT_LIST_DIR}/device_wait.cpp)
target_link_libraries(bench_device_wait PRIVATE acquisition test_support)
