/*
 * Checks the fill percentage, the low-space warning and the size text of a live record around the
 * values where each result changes.
 */
#include "records/live_capacity.h"

#include <gtest/gtest.h>

namespace {

// The percentage is rounded down: 20519 of 21600 is 94.995 and gives 94. At 20520 exactly 1080 are
// left, so the warning starts.
TEST(LiveCapacity, WarnsWhenAtMost1080SamplesAreLeft) {
  const struct {
    int count;
    int percent;
    bool warn;
  } cases[] = {{0, 0, false},     {215, 0, false},   {216, 1, false},   {20519, 94, false},
               {20520, 95, true}, {21599, 99, true}, {21600, 100, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const LiveCapacity capacity = LiveCapacityOf(c.count, 21600);
    EXPECT_EQ(capacity.percent, c.percent);
    EXPECT_EQ(capacity.warn, c.warn);
  }
  EXPECT_EQ(LiveFillText(10800, 21600), "live record 50 %");
}

// Digits are cut off, not rounded: 999999 bytes stay 999 kB and 1299999 give 1.2 MB.
TEST(LiveCapacity, FileSizesNeverRunAheadOfTheFile) {
  const struct {
    long long bytes;
    char decimal;
    const char* text;
  } cases[] = {{0, ',', "0 B"},
               {999, ',', "999 B"},
               {1000, ',', "1 kB"},
               {999999, ',', "999 kB"},
               {1000000, ',', "1,0 MB"},
               {1299999, '.', "1.2 MB"},
               {25600000, ',', "25,6 MB"},
               {1234567890, '.', "1234.5 MB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileSizeText(c.bytes, {c.decimal, ':'}), c.text) << c.bytes;
  }
}

}  // namespace
