#pragma once

#include <atomic>
#include <cstdint>

#include "acquisition/clock.h"

// A clock that only moves when somebody sleeps on it: a 3000 ms timeout costs no real time. Safe
// to share between threads.
class VirtualClock final : public Clock {
 public:
  // Starts at 1 Mar 2024 00:00 local time unless told otherwise.
  explicit VirtualClock(double start = 45352.0) : startDays_(start) {}

  double Now() override { return startDays_ + static_cast<double>(elapsedMs_.load()) / 86400000.0; }
  void SleepMs(int ms) override {
    if (ms > 0) elapsedMs_.fetch_add(ms);
  }
  std::int64_t ElapsedMs() const { return elapsedMs_.load(); }

 private:
  double startDays_;
  std::atomic<std::int64_t> elapsedMs_{0};
};
