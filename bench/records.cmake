add_executable(bench_records records_record_bench.cpp)
target_link_libraries(bench_records PRIVATE records benchmark::benchmark)

add_executable(bench_records_export records_export_bench.cpp)
target_link_libraries(bench_records_export PRIVATE records PkgConfig::XLSXWRITER benchmark::benchmark)
