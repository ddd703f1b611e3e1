/*
 * Holds the shared device handle, the mutex-guarded failure text and a sleep that cancelling ends
 * early.
 */
#include "ftdi_driver.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "clock.h"

std::atomic<FtHandle> DeviceHandle{0};

std::string FtdiDriver::OpenFailure() const {
  const std::lock_guard lock(failureMutex_);
  return openFailure_;
}

void FtdiDriver::SetOpenFailure(std::string text) {
  const std::lock_guard lock(failureMutex_);
  openFailure_ = std::move(text);
}

void ResetDeviceHandle() {
  DeviceHandle.store(0);
}

bool SleepUnlessCancelled(Clock& clock, const FtdiDriver& driver, int ms) {
  constexpr double MsPerDay = 86400000.0;
  constexpr int Slice = 20;
  const double deadline = clock.Now() * MsPerDay + ms;
  for (;;) {
    if (driver.WaitsCancelled()) return false;
    const double left = deadline - clock.Now() * MsPerDay;
    if (left < 0.5) return true;  // below the resolution of the day-based clock
    // Short slices let a cancel be noticed after about 20 ms; a 50 ms sleep runs as 20, 20 and 10.
    // Rounding up avoids sleeps of 0 ms.
    clock.SleepMs(std::min(Slice, static_cast<int>(std::ceil(left))));
  }
}
