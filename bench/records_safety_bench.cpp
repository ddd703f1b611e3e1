// What keeping a recording safe costs: a CSV stream's line per sample (formatting and its write),
// the sync that follows every second, the checkpoint of a full three-axis record through the safe
// writer, and the check of an unchanged record that the window's recovery copies make every ten
// seconds. Figures to compare with the meter's pace of a few readings per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "records/csv_export.h"
#include "records/csv_stream.h"
#include "records/datarec.h"

namespace {

TSample SampleAt(int i) {
  const double t = i * 0.2;
  return TSample{45000.0 + t / 86400, {1000 * std::sin(t), 800 * std::cos(t / 3), 0.001 * i - 5}};
}

std::unique_ptr<tdatarec> FullRecord() {
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  for (int i = 0; i < tdatarec::Capacity; ++i) record->AddSample(SampleAt(i));
  return record;
}

std::string BenchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("ivx_bench_" + std::to_string(getpid()) + "_" + name))
      .string();
}

// The line of one three-axis sample, without writing it.
void BM_CsvLine(benchmark::State& state) {
  CsvLines lines(3);
  std::string out;
  int i = 0;
  for (auto _ : state) {
    out.clear();
    lines.Append(out, SampleAt(i++));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CsvLine);

// One sample into the stream: its line and the write that hands it to the system.
void BM_CsvStreamAppend(benchmark::State& state) {
  const std::string path = BenchPath("stream.csv");
  CsvStream stream(3);
  if (!stream.Start(path, SampleAt(0))) state.SkipWithError("cannot start the stream");
  int i = 1;
  for (auto _ : state) stream.Append(SampleAt(i++));
  stream.Close();
  std::filesystem::remove(path);
}
BENCHMARK(BM_CsvStreamAppend);

// The sync after a second of samples (five lines at the simulated meter's pace).
void BM_CsvStreamSyncAfterFiveLines(benchmark::State& state) {
  const std::string path = BenchPath("synced.csv");
  CsvStream stream(3);
  if (!stream.Start(path, SampleAt(0))) state.SkipWithError("cannot start the stream");
  int i = 1;
  for (auto _ : state) {
    for (int k = 0; k < 5; ++k) stream.Append(SampleAt(i++));
    stream.Sync();
  }
  stream.Close();
  std::filesystem::remove(path);
}
BENCHMARK(BM_CsvStreamSyncAfterFiveLines)->Unit(benchmark::kMillisecond);

// The checkpoint of --record OUT.ivx and a recovery copy: a full three-axis record written
// through the safe writer (temporary file, flush to disk, rename).
void BM_CheckpointFullThreeAxisRecord(benchmark::State& state) {
  const auto record = FullRecord();
  const std::string path = BenchPath("checkpoint.ivx");
  for (auto _ : state) record->SaveToFile(path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_CheckpointFullThreeAxisRecord)->Unit(benchmark::kMillisecond);

// What the window's copies cost every ten seconds for a full record that has not changed.
void BM_RecoveryCheckOfUnchangedFullRecord(benchmark::State& state) {
  const auto record = FullRecord();
  for (auto _ : state) {
    const std::string bytes = record->RawFileBytes();
    benchmark::DoNotOptimize(std::hash<std::string_view>{}(bytes));
  }
}
BENCHMARK(BM_RecoveryCheckOfUnchangedFullRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
