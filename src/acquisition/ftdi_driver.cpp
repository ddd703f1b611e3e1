#include "ftdi_driver.h"

#include <algorithm>
#include <cmath>

#include "clock.h"

std::atomic<FtHandle> DeviceHandle{0};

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
    clock.SleepMs(std::min(Slice, static_cast<int>(std::ceil(left))));
  }
}
