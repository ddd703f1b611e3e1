#include "core/sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/field_magnitude.h"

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

// |B| of a three-axis reading; any axis that is not a reading leaves no magnitude.
TEST(FieldMagnitude, IsTheLengthOfTheVectorOrNothing) {
  using Limits = std::numeric_limits<double>;
  const struct {
    double x, y, z;
    double magnitude;  // NaN: none
  } cases[] = {{3, 4, 12, 13},
               {-3, -4, -12, 13},
               {0, 0, 0, 0},
               {0, -5, 0, 5},
               {1, 2, 2, 3},
               {9999999, 1, 1, Limits::quiet_NaN()},
               {1, Limits::quiet_NaN(), 1, Limits::quiet_NaN()},
               {1, 1, -Limits::infinity(), Limits::quiet_NaN()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.z);
    const double m = FieldMagnitude(c.x, c.y, c.z);
    if (std::isnan(c.magnitude)) {
      EXPECT_TRUE(std::isnan(m)) << m;
    } else {
      EXPECT_EQ(m, c.magnitude);
    }
  }
}

}  // namespace
