#pragma once

#include <ctime>

namespace platform {

// The local calendar time of seconds since 1970, by the system's time zone rules.
void ToLocalTime(std::time_t seconds, std::tm& local);
// Seconds since 1970 of a calendar time read as UTC.
std::time_t FromUtcTime(std::tm& utc);

}  // namespace platform
