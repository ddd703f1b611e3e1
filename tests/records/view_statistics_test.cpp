#include "records/view_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "export_test_support.h"
#include "records/datarec.h"

namespace {

using export_test::At;
using export_test::RecordOf;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Unreadable = 9999999;
constexpr double Second = 1.0 / 86400;

struct Expected {
  const char* name;
  int count, leftOut;
  double min, minSeconds, max, maxSeconds, mean, std, rms, peakToPeak;
};

void ExpectStatistics(const ChannelStatistics& s, const Expected& e) {
  SCOPED_TRACE(e.name);
  EXPECT_EQ(s.Name, e.name);
  EXPECT_EQ(s.Count, e.count);
  EXPECT_EQ(s.LeftOut, e.leftOut);
  EXPECT_DOUBLE_EQ(s.Min, e.min);
  EXPECT_NEAR(s.MinTime / Second, e.minSeconds, 1e-6);
  EXPECT_DOUBLE_EQ(s.Max, e.max);
  EXPECT_NEAR(s.MaxTime / Second, e.maxSeconds, 1e-6);
  EXPECT_DOUBLE_EQ(s.Mean, e.mean);
  EXPECT_DOUBLE_EQ(s.Std, e.std);
  EXPECT_DOUBLE_EQ(s.Rms, e.rms);
  EXPECT_DOUBLE_EQ(s.PeakToPeak(), e.peakToPeak);
}

// Unreadable readings, NaN and infinities are left out per channel; the magnitude takes only
// samples whose three axes all count. Of equal extremes the earliest one gives the time.
TEST(ViewStatistics, ThreeAxesLeaveOutWhatCannotBeMeasured) {
  const auto record =
      RecordOf(3, {At(0, 7, 1, 2), At(0.5, 1, Unreadable, 2), At(1.25, 7, -7, NaN),
                   At(2, 1, 1, Inf), At(3723.5, Unreadable, -7, -2), At(4, 2, 3, 6)});
  const auto stats = ComputeStatistics(*record, AllSamples(*record));
  ASSERT_EQ(stats.size(), 4u);
  // Hand-computed: x takes 7, 1, 7, 1, 2; y takes 1, -7, 1, -7, 3; z takes 2, 2, -2, 6; the
  // magnitude takes sqrt(54) at 0 s and 7 at 4 s.
  const Expected expected[] = {
      {"x", 5, 1, 1, 0.5, 7, 0, 3.6, 2.8, 4.560701700396552, 6},
      {"y", 5, 1, -7, 1.25, 3, 4, -1.8, 4.308131845707603, 4.669047011971501, 10},
      {"z", 4, 2, -2, 3723.5, 6, 4, 2, 2.8284271247461903, 3.4641016151377544, 8},
      {"magnitude", 2, 4, 7, 4, 7.3484692283495345, 0, 7.174234614174767, 0.17423461417476727,
       7.176350047203662, 0.34846922834953453},
  };
  for (std::size_t i = 0; i < stats.size(); ++i) ExpectStatistics(stats[i], expected[i]);
}

TEST(ViewStatistics, OneAxisAndNoChannels) {
  const auto one = RecordOf(1, {At(0, -0.5, 99, 99), At(1, 1.5, 99, 99)});
  const auto stats = ComputeStatistics(*one, AllSamples(*one));
  ASSERT_EQ(stats.size(), 1u);  // the unused Y and Z of a one-axis record play no part
  ExpectStatistics(stats[0], {"x", 2, 0, -0.5, 0, 1.5, 1, 0.5, 1, 1.1180339887498949, 2});

  const auto none = RecordOf(0, {At(0, 1, 2, 3)});
  EXPECT_TRUE(ComputeStatistics(*none, AllSamples(*none)).empty());
}

// 21600 readings just above 2^40 mT whose fractions a running sum of about 2.4e16 cannot hold
// (its spacing is 4 there): a plain sum and a mean of squares minus a squared mean both fail.
TEST(ViewStatistics, FullRecordKeepsEveryDigit) {
  constexpr double Base = 1099511627776.0;  // 2^40
  auto record = tdatarec::CreateEmpty(1, 0, 20, 0);
  for (int i = 0; i < tdatarec::Capacity; ++i) {
    record->AddSample(At(i * 0.5, Base + (i % 2 == 0 ? 0.75 : 0.25)));
  }
  const auto stats = ComputeStatistics(*record, AllSamples(*record));
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].Count, tdatarec::Capacity);
  EXPECT_EQ(stats[0].Mean, 1099511627776.5);
  EXPECT_EQ(stats[0].Std, 0.25);
  EXPECT_EQ(stats[0].Rms, 1099511627776.5);  // the variance lies far below half a unit
  EXPECT_EQ(stats[0].PeakToPeak(), 0.5);
}

TEST(ViewStatistics, SamplesBetweenTakesTheClosedWindow) {
  const auto record = RecordOf(1, {At(0, 1), At(1, 2), At(2, 3), At(2, 4), At(3, 5)});
  struct Case {
    double from, to;  // seconds
    int first, last;
  } cases[] = {
      {1, 2, 1, 3},   {0.5, 2.5, 1, 3}, {-5, 0, 0, 0},
      {3, 9, 4, 4},   {-9, 99, 0, 4},   {1.2, 1.8, 1, 0},  // between two samples: none
      {-9, -1, 1, 0}, {4, 9, 1, 0},                        // wholly before or after the record
      {2, 1, 1, 0},                                        // a reversed window holds nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " .. " << c.to);
    const SampleRange r = SamplesBetween(*record, c.from * Second, c.to * Second);
    if (c.first > c.last) {
      EXPECT_TRUE(r.Empty());
    } else {
      EXPECT_EQ(r.First, c.first);
      EXPECT_EQ(r.Last, c.last);
    }
  }
  const auto empty = RecordOf(3, {});
  EXPECT_TRUE(SamplesBetween(*empty, -1, 1).Empty());
  EXPECT_TRUE(AllSamples(*empty).Empty());
  ASSERT_EQ(ComputeStatistics(*empty, AllSamples(*empty)).size(), 4u);
}

TEST(ViewStatistics, TableTextIsShortestRoundTripWithRelativeTimes) {
  ChannelStatistics x;
  x.Name = "x";
  x.Count = 3;
  x.LeftOut = 2;
  x.Min = 0.1;
  x.MinTime = 1.25 * Second;
  x.Max = 1e21;
  x.MaxTime = 90003.5 * Second;  // a day and more shows only the time of day
  x.Mean = -2.5e-7;
  x.Std = 1.0 / 3;
  x.Rms = 123456789.125;
  ChannelStatistics none;
  none.Name = "magnitude";
  none.LeftOut = 7;
  EXPECT_EQ(StatisticsTable({x, none}),
            "channel\tcount\tmin\tmin_time\tmax\tmax_time\tmean\tstd\trms\tpeak_to_peak\t"
            "left_out\n"
            "x\t3\t0.1\t00:00:01.250\t1e+21\t01:00:03.500\t-2.5e-07\t0.3333333333333333\t"
            "123456789.125\t1e+21\t2\n"
            "magnitude\t0\t\t\t\t\t\t\t\t\t7\n");
}

}  // namespace

namespace {

// What the statistics dialog shows and copies: the resolution follows the channel's largest
// value, as the meter's range would (0.01, 0.1 or 1 mT), with one digit more.
TEST(ViewStatistics, ReadableTableHasUnitsAndTheMetersResolutionPlusOneDigit) {
  const auto channel = [](const char* name, double min, double max, double std) {
    ChannelStatistics s;
    s.Name = name;
    s.Count = 2;
    s.Min = min;
    s.MinTime = 0.5 * Second;
    s.Max = max;
    s.MaxTime = 61 * Second;
    s.Mean = (min + max) / 2;
    s.Std = std;
    s.Rms = 1.0 / 3;
    return s;
  };
  ChannelStatistics none;
  none.Name = "magnitude";
  none.LeftOut = 4;
  const ReadableStatistics table = ReadableStatisticsTable(
      {channel("x", -19.99, 12.5, 0.0004), channel("y", -150.25, 3.3, 2.0 / 3),
       channel("z", 0.5, 1999.5, 1e-9), none},
      LocaleSeparators{',', '.'});
  EXPECT_EQ(table.Text(),
            "Channel\tCount\tMin [mT]\tTime of min\tMax [mT]\tTime of max\tMean [mT]\t"
            "Std. dev. [mT]\tRMS [mT]\tPeak to peak [mT]\tLeft out\n"
            "X\t2\t-19,990\t00.00.00.500\t12,500\t00.01.01.000\t-3,745\t0,000\t0,333\t32,490\t0\n"
            "Y\t2\t-150,25\t00.00.00.500\t3,30\t00.01.01.000\t-73,47\t0,67\t0,33\t153,55\t0\n"
            "Z\t2\t0,5\t00.00.00.500\t1999,5\t00.01.01.000\t1000,0\t0,0\t0,3\t1999,0\t0\n"
            "|B|\t0\t\t\t\t\t\t\t\t\t4\n");
}

}  // namespace
