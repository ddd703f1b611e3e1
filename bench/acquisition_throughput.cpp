// Readings per second of processor time through the read cycle, the sample queue and the thread's
// pass, with the simulated meter answering at once on a virtual clock; and the CPU share that the
// same work takes at the meter's real pace of 15 readings per second.
#include <benchmark/benchmark.h>

#include <mutex>

#include "acquisition/acquisition_thread.h"
#include "acquisition/meter_connection.h"
#include "acquisition/simulated_driver.h"
#include "support/inline_caller.h"
#include "support/virtual_clock.h"
#include "thread_cpu.h"

namespace {

constexpr double MeterPace = 15.0;  // readings per second of a real meter

void ReportPace(benchmark::State& state, double cpuSeconds) {
  const double perReading = cpuSeconds / static_cast<double>(state.iterations());
  state.counters["readings/s"] = 1.0 / perReading;
  state.counters["cpu%@15/s"] = 100.0 * MeterPace * perReading;
}

MeterSettings Settings(int axes) {
  MeterSettings settings;
  settings.Axes = axes;
  return settings;
}

// ReadCycle -> queue -> PopSample, then the next request.
void BM_ReadCycleThroughQueue(benchmark::State& state) {
  ResetDeviceHandle();
  VirtualClock clock;
  SimulatedDriver driver(clock, Settings(static_cast<int>(state.range(0))));
  std::recursive_mutex lock;
  TInduvantix meter(driver, clock, lock, LocaleSeparators{',', ':'});
  TSample sample;
  const double start = ThreadCpuSeconds();
  for (auto _ : state) {
    if (!meter.ReadCycle()) state.SkipWithError("read cycle failed");
    while (meter.HasPending()) meter.PopSample(sample);
    benchmark::DoNotOptimize(sample);
    meter.SendRequest();
  }
  ReportPace(state, ThreadCpuSeconds() - start);
  ResetDeviceHandle();
}
BENCHMARK(BM_ReadCycleThroughQueue)->Arg(1)->Arg(3)->ArgName("axes");

// The window side does nothing: this measures the thread's own share of a reading.
class NullView final : public LiveView {
 public:
  void UpdateStatus() override {}
  void SetLabelText(Label, const std::string& text) override { benchmark::DoNotOptimize(text); }
  void SetRecordingColour(std::uint32_t) override {}
  bool HasLiveRecord() const override { return true; }
  void AppendToLiveRecord(const TSample& sample) override { benchmark::DoNotOptimize(sample); }
};

// A full pass of the acquisition thread per reading: read cycle, live values, hand-over, request.
void BM_ThreadPass(benchmark::State& state) {
  ResetDeviceHandle();
  VirtualClock clock;
  SimulatedDriver driver(clock, Settings(static_cast<int>(state.range(0))));
  InlineCaller caller;
  NullView view;
  {
    TRSth thread(AcquisitionContext{driver, clock, caller, {',', ':'}}, view, false);
    while (thread.GetChannelCount() == 0) thread.RunPass();
    thread.SetRecording(true);
    const double start = ThreadCpuSeconds();
    for (auto _ : state) thread.RunPass();
    ReportPace(state, ThreadCpuSeconds() - start);
  }
  ResetDeviceHandle();
}
BENCHMARK(BM_ThreadPass)->Arg(1)->Arg(3)->ArgName("axes");

}  // namespace

BENCHMARK_MAIN();
