#include "core/sample.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The one check that the CSV export, the statistics, the chart and the workbook gaps share: the
// meter's marker, NaN and both infinities are left out; every other double is a reading.
TEST(IsReadable, LeavesOutTheMarkerNaNAndInfinitiesOnly) {
  using Limits = std::numeric_limits<double>;
  const struct {
    double value;
    bool readable;
  } cases[] = {{9999999, false},
               {Limits::quiet_NaN(), false},
               {-Limits::quiet_NaN(), false},
               {Limits::infinity(), false},
               {-Limits::infinity(), false},
               {0, true},
               {-0.0, true},
               {-9999999, true},
               {9999998.999999998, true},
               {9999999.000000002, true},
               {Limits::max(), true},
               {Limits::lowest(), true},
               {Limits::denorm_min(), true},
               {-1999.999, true}};
  for (const auto& c : cases) EXPECT_EQ(IsReadable(c.value), c.readable) << c.value;
}

}  // namespace
