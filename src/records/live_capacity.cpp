#include "records/live_capacity.h"

#include <cstdio>

LiveCapacity LiveCapacityOf(int count, int capacity) {
  if (capacity <= 0) return {100, true};
  LiveCapacity c;
  c.percent = static_cast<int>(100LL * count / capacity);
  c.warn = capacity - count <= LiveWarningRemaining;
  return c;
}

std::string LiveFillText(int count, int capacity) {
  return "live record " + std::to_string(LiveCapacityOf(count, capacity).percent) + " %";
}

std::string FileSizeText(long long bytes, const LocaleSeparators& locale) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  if (bytes < 1000000) return std::to_string(bytes / 1000) + " kB";
  // One decimal, cut rather than rounded, so that the figure never runs ahead of the file.
  const long long tenths = bytes / 100000;
  return std::to_string(tenths / 10) + locale.Decimal + std::to_string(tenths % 10) + " MB";
}
