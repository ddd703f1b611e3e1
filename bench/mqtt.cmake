# Publishing to a local mosquitto started as the tests start it: throughput counted by a
# subscriber, the acquisition pass with and without publishing, latency. Prints figures.
add_executable(bench_publishing ${CMAKE_CURRENT_LIST_DIR}/publishing_bench.cpp)
target_link_libraries(bench_publishing PRIVATE mqtt_broker mqtt ui test_support
  PkgConfig::MOSQUITTO Qt6::Core)
