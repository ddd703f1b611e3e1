// The record's hot paths next to a plain reference that keeps the samples in a shifted array and
// rescans the window for every automatic range, the way the record was first described.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "records/datarec.h"

namespace {

constexpr int kCapacity = tdatarec::Capacity;
constexpr double kDay0 = 45000.0;
// Sample times count in days, so one second is 1/86400 and sample i lies i seconds after kDay0.
constexpr double kSecond = 1.0 / 86400;

// The sample depends on i alone, so both records can be fed identical data. Its time rises with i,
// which PlainRecord's binary searches rely on.
TSample MakeSample(int i) {
  const double t = i * 0.01;
  return TSample{kDay0 + i * kSecond, {100 * std::sin(t), 50 * std::cos(t), 10 + 0.001 * i}};
}

// Reference: array shifted by one on every append at capacity, full rescan per range update,
// field-by-field buffered file access.
class PlainRecord {
 public:
  explicit PlainRecord(int channels) : samples_(new TSample[kCapacity]()), channels_(channels) {}

  void AddSample(const TSample& s) {
    if (count_ == kCapacity) {
      // The ranges overlap, hence memmove. It drops the oldest sample and frees the last slot,
      // while count_ stays at kCapacity.
      std::memmove(&samples_[0], &samples_[1], sizeof(TSample) * (kCapacity - 1));
      samples_[kCapacity - 1] = s;
    } else {
      samples_[count_++] = s;
    }
    // Computed after the sample is stored, because a shift changes samples_[0], the origin of all
    // relative times.
    viewEnd_ = s.DateTime - samples_[0].DateTime;
    UpdateYRange();
  }
  void SetViewStart(double t) {
    if (t == viewStart_) return;
    viewStart_ = t;
    // Keeps the window ordered: a start of 5 with an end of 3 becomes 3 to 5.
    if (viewEnd_ < viewStart_) std::swap(viewStart_, viewEnd_);
    UpdateYRange();
  }
  double RelTime(int i) const { return samples_[i].DateTime - samples_[0].DateTime; }
  // Binary search that remembers the last index whose time is not after t, and gives 0 when there
  // is none. With times 0, 1, 2, 3 and t = 1.5, mid 1 is kept, mid 2 is too late, and the result
  // is 1.
  int IndexAtOrBefore(double t) const {
    int lo = 0, hi = count_ - 1, r = 0;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (RelTime(mid) <= t) {
        r = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    return r;
  }
  // Mirror of IndexAtOrBefore: for the same times and t = 1.5 it gives 2, so the two together
  // bracket the window. When t lies past the end it gives the last index.
  int IndexAtOrAfter(double t) const {
    int lo = 0, hi = count_ - 1, r = count_ - 1;
    while (lo <= hi) {
      const int mid = (lo + hi) / 2;
      if (RelTime(mid) >= t) {
        r = mid;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
    return r;
  }
  void UpdateYRange() {
    if (count_ == 0) return;
    double lo = 1000000, hi = -1000000;
    const int last = IndexAtOrAfter(viewEnd_);
    for (int i = IndexAtOrBefore(viewStart_); i <= last; ++i) {
      for (int c = 0; c < channels_; ++c) {
        const double v = samples_[i].Value[c];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
    // Takes the first grid step for which four steps around the rounded centre m cover lo to hi.
    // For -100 to 100, a step of 50 just fits with m = 0.
    for (int k = 0; k < 12; ++k) {
      const double step = GridSteps[k];
      const double m0 = (lo + hi) / 2;
      const double unit = step < 10 ? 1 : step < 100 ? 10 : step < 1000 ? 100 : 1000;
      // Rounds the centre to a tenth for steps below 1, otherwise to unit. With m0 = 37 and step
      // 20, unit is 10 and m is 40, giving 0 to 80. Rounding moves the centre, so the fit must be
      // tested with m, not m0.
      const double m = step < 1 ? std::nearbyint(10 * m0) / 10 : unit * std::nearbyint(m0 / unit);
      if (m - 2 * step <= lo && m + 2 * step >= hi) {
        yMin_ = m - 2 * step;
        yMax_ = m + 2 * step;
        return;
      }
    }
    // No step was wide enough, so the range is the bare extremes.
    yMin_ = lo;
    yMax_ = hi;
  }
  // Writes a 12-byte header, then each sample's time and its used channels, then the view, the
  // range and 5 closing bytes. Load reads the same order and widths, so the two must change
  // together.
  void Save(const std::string& name) const {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    const std::uint32_t magic = 0x012BD699;
    std::fwrite(&magic, 4, 1, f);
    std::fwrite(&channels_, 4, 1, f);
    std::fwrite(&count_, 4, 1, f);
    for (int i = 0; i < count_; ++i) {
      std::fwrite(&samples_[i].DateTime, 8, 1, f);
      for (int c = 0; c < channels_; ++c) std::fwrite(&samples_[i].Value[c], 8, 1, f);
    }
    for (double d : {viewStart_, viewEnd_, yMin_, yMax_}) std::fwrite(&d, 8, 1, f);
    const int mode = 0;
    const std::uint8_t fixed = 1;
    std::fwrite(&mode, 4, 1, f);
    std::fwrite(&fixed, 1, 1, f);
    std::fclose(f);
  }
  bool Load(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    std::uint32_t magic = 0;
    // The && chain stops at the first short read, and ok then keeps the later loops and reads from
    // running.
    bool ok = std::fread(&magic, 4, 1, f) == 1 && std::fread(&channels_, 4, 1, f) == 1 &&
              std::fread(&count_, 4, 1, f) == 1;
    for (int i = 0; ok && i < count_; ++i) {
      ok = std::fread(&samples_[i].DateTime, 8, 1, f) == 1;
      for (int c = 0; ok && c < channels_; ++c)
        ok = std::fread(&samples_[i].Value[c], 8, 1, f) == 1;
    }
    int mode = 0;
    std::uint8_t fixed = 0;
    ok = ok && std::fread(&viewStart_, 8, 1, f) == 1 && std::fread(&viewEnd_, 8, 1, f) == 1 &&
         std::fread(&yMin_, 8, 1, f) == 1 && std::fread(&yMax_, 8, 1, f) == 1 &&
         std::fread(&mode, 4, 1, f) == 1 && std::fread(&fixed, 1, 1, f) == 1;
    std::fclose(f);
    // With samples present, this replaces the range just read from the file by one computed from
    // the loaded view.
    UpdateYRange();
    return ok;
  }
  double YMax() const { return yMax_; }

 private:
  std::unique_ptr<TSample[]> samples_;
  int channels_;
  int count_ = 0;
  double viewStart_ = 0, viewEnd_ = 0, yMin_ = 0, yMax_ = 20;
};

// Filled exactly to capacity, so the next AddSample already has to displace the oldest sample.
std::unique_ptr<tdatarec> FullRecord() {
  auto rec = tdatarec::CreateEmpty(3, 0, 0, 0);
  for (int i = 0; i < kCapacity; ++i) rec->AddSample(MakeSample(i));
  return rec;
}

std::unique_ptr<PlainRecord> FullPlainRecord() {
  auto rec = std::make_unique<PlainRecord>(3);
  for (int i = 0; i < kCapacity; ++i) rec->AddSample(MakeSample(i));
  return rec;
}

std::string BenchFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("ivx_bench_") + std::to_string(getpid()) + "_" + name))
      .string();
}

void BM_AddSampleFullAuto(benchmark::State& state) {
  auto rec = FullRecord();
  // Continues where the filling stopped, so times keep rising across the appended samples.
  int i = kCapacity;
  for (auto _ : state) rec->AddSample(MakeSample(i++));
  benchmark::DoNotOptimize(rec->YMax());
}
BENCHMARK(BM_AddSampleFullAuto);

void BM_AddSampleFullAuto_Plain(benchmark::State& state) {
  auto rec = FullPlainRecord();
  int i = kCapacity;
  for (auto _ : state) rec->AddSample(MakeSample(i++));
  benchmark::DoNotOptimize(rec->YMax());
}
BENCHMARK(BM_AddSampleFullAuto_Plain);

// Each view change recomputes the automatic range over most of the record.
void BM_ViewChangeUpdateYRange(benchmark::State& state) {
  auto rec = FullRecord();
  int k = 0;
  // Alternates between 0 and 100 seconds, because PlainRecord::SetViewStart returns early on an
  // unchanged start and would otherwise measure nothing.
  for (auto _ : state) rec->SetViewStart((k++ & 1) * 100 * kSecond);
  benchmark::DoNotOptimize(rec->YMax());
}
BENCHMARK(BM_ViewChangeUpdateYRange);

void BM_ViewChangeUpdateYRange_Plain(benchmark::State& state) {
  auto rec = FullPlainRecord();
  int k = 0;
  for (auto _ : state) rec->SetViewStart((k++ & 1) * 100 * kSecond);
  benchmark::DoNotOptimize(rec->YMax());
}
BENCHMARK(BM_ViewChangeUpdateYRange_Plain);

// Includes the flush to disk that makes the save safe against a crash.
void BM_SaveFull(benchmark::State& state) {
  auto rec = FullRecord();
  const std::string file = BenchFile("save.ivx");
  for (auto _ : state) rec->SaveToFile(file);
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveFull)->Unit(benchmark::kMillisecond);

void BM_SaveFull_Plain(benchmark::State& state) {
  auto rec = FullPlainRecord();
  const std::string file = BenchFile("save_plain.ivx");
  // Save ends with fclose, which hands the bytes to the system without forcing them to disk, so
  // this figure has no flush in it.
  for (auto _ : state) rec->Save(file);
  std::filesystem::remove(file);
}
BENCHMARK(BM_SaveFull_Plain)->Unit(benchmark::kMillisecond);

void BM_LoadFull(benchmark::State& state) {
  const std::string file = BenchFile("load.ivx");
  FullRecord()->SaveToFile(file);
  for (auto _ : state) benchmark::DoNotOptimize(tdatarec::LoadFromFile(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadFull)->Unit(benchmark::kMillisecond);

void BM_LoadFull_Plain(benchmark::State& state) {
  const std::string file = BenchFile("load_plain.ivx");
  // The file comes from tdatarec, so PlainRecord::Load has to follow that format and both load
  // benchmarks read the same content.
  FullRecord()->SaveToFile(file);
  for (auto _ : state) {
    // Built inside the timed loop, so each iteration also pays for allocating and initialising the
    // full sample array.
    auto rec = std::make_unique<PlainRecord>(3);
    benchmark::DoNotOptimize(rec->Load(file));
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_LoadFull_Plain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
