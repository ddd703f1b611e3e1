#pragma once

#include <cmath>

// One reading as it travels from the meter connection to a record.
struct TSample {
  double DateTime = 0;  // local date-time as an OLE Automation date (days since 30 Dec 1899)
  double Value[3] = {0, 0, 0};  // flux density of axes X, Y, Z in mT; axes the probe lacks are 0
};
static_assert(sizeof(TSample) == 32, "a sample is four packed doubles");

// The value a reading holds when the meter's text did not convert to a number.
inline constexpr double UnreadableReading = 9999999;

// Whether a value is a measured flux density: not the unreadable marker, NaN or infinite. The
// others are kept as stored but left out of ranges, statistics and traces.
inline bool IsReadable(double value) {
  return std::isfinite(value) && value != UnreadableReading;
}
