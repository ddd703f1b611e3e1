/*
 * Supplies the local wall-clock time as a fractional day count, and real sleeping.
 */
#include "clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/local_time.h"

double SystemClock::Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  platform::ToLocalTime(seconds, local);
  // The broken-down time has whole seconds only, so the milliseconds come from the time since the
  // epoch.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // Days from 30 Dec 1899 to 1 Jan 1970 are 25569; the local calendar date is counted from there.
  const std::int64_t daysSince1970 = platform::FromUtcTime(local) / 86400;
  // 18:00 gives 0.75, so that hour on 1 Jan 1970 is returned as 25569.75.
  const double dayFraction = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                              static_cast<double>(ms) / 1000.0) /
                             86400.0;
  return 25569.0 + static_cast<double>(daysSince1970) + dayFraction;
}

void SystemClock::SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
