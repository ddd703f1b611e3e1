#pragma once

#include <string>

#include "core/locale_separators.h"

// How full a live record is. It keeps its latest samples only: once full, every new sample pushes
// out the oldest one, so the user is warned while there is still time to act.
struct LiveCapacity {
  int percent = 0;    // rounded down, so that 100 means full
  bool warn = false;  // few enough samples are left to warn the user
};

// Samples left when the user is warned: 3.6 minutes at the meter's 5 readings per second.
inline constexpr int LiveWarningRemaining = 1080;

LiveCapacity LiveCapacityOf(int count, int capacity);

// "live record 37 %"
std::string LiveFillText(int count, int capacity);

// A file's size for the panel: "812 B", "14 kB", "1,2 MB" with the user's decimal separator.
std::string FileSizeText(long long bytes, const LocaleSeparators& locale);
