/*
 * Checks the two halves of the chart's value tip: finding the sample nearest to a time, and
 * turning one sample into the HTML text shown for it. Records are built from samples given in
 * seconds, which are divided down to the days that the record stores. The text tests compare the
 * whole string, so line order, colours, separators and digit counts all count. The options object
 * in the last test is changed between calls, so its steps depend on their order.
 */
#include "chart/chart_value_tip.h"

#include <gtest/gtest.h>

#include "chart_test_records.h"

namespace {

constexpr double SecondsPerDay = 86400.0;

TEST(NearestSampleIndex, TakesTheNearerNeighbourAndTheEarlierOnATie) {
  // The midpoints are 0.5, 2 and 3.25 s, and the cases sit on either side of them. Times before
  // the first or after the last sample give that end sample.
  const auto rec = MakeRecord(1, {{0}, {1}, {3}, {3.5}});
  // The tie at 0.5 s survives the division by 86400, because halving a double is exact.
  const struct {
    double seconds;
    int index;
  } cases[] = {{-5, 0},  {0.4, 0},  {0.5, 0},  {0.6, 1}, {1.9, 1},
               {2.1, 2}, {3.24, 2}, {3.26, 3}, {100, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(NearestSampleIndex(*rec, c.seconds / SecondsPerDay), c.index) << c.seconds;
  }
  // A lone sample is the answer even for a time 7 s before it.
  EXPECT_EQ(NearestSampleIndex(*MakeRecord(3, {{7}}), 0), 0);
}

// A record whose first sample was taken at 2023-03-15 12:00:00 local time.
std::unique_ptr<tdatarec> RecordAtNoon(int channels, const std::vector<TestSample>& samples) {
  auto rec = tdatarec::CreateEmpty(channels, 0, 20, 4);
  for (const TestSample& s : samples) {
    // Day 45000 counted from 30 Dec 1899 is 2023-03-15, and the .5 is noon. A double of this size
    // resolves less than a microsecond, so the milliseconds in the text hold.
    rec->AddSample(TSample{45000.5 + s.Seconds / SecondsPerDay, {s.X, s.Y, s.Z}});
  }
  return rec;
}

// Values show the meter's resolution (0.01 mT below 20 mT, 0.1 mT below 200 mT, 1 mT above) and
// at most one digit more, that one only when it is not 0.
TEST(ValueTipText, ShowsTimesValuesInTraceColoursAndTheMagnitude) {
  const LocaleSeparators comma{',', '.'};
  const auto three = RecordAtNoon(3, {{0, 1, 1, 1},
                                      {1.25, 2.5, -6, 0},
                                      {2, 1, 2, 9999999},
                                      {3, 58.3, 81.7, -10.6},
                                      {4, 1234.56, -250, 0.0004}});
  // The first separator is the decimal one, the second goes between hours, minutes and seconds;
  // the milliseconds follow a point in either case. |B| is the root of 6.25 + 36, which is 6.5.
  EXPECT_EQ(ValueTipText(*three, 1, comma).toStdString(),
            "00.00.01.250&nbsp;&nbsp;(2023-03-15 12.00.01.250)"
            "<br><span style=\"color:#008000\">X: 2,50 mT</span>"
            "<br><span style=\"color:#ff0000\">Y: -6,00 mT</span>"
            "<br><span style=\"color:#0000ff\">Z: 0,00 mT</span>"
            "<br>|B|: 6,50 mT");
  // An unreadable axis leaves the magnitude out.
  EXPECT_EQ(ValueTipText(*three, 2, LocaleSeparators{}).toStdString(),
            "00:00:02.000&nbsp;&nbsp;(2023-03-15 12:00:02.000)"
            "<br><span style=\"color:#008000\">X: 1.00 mT</span>"
            "<br><span style=\"color:#ff0000\">Y: 2.00 mT</span>"
            "<br><span style=\"color:#0000ff\">Z: 9999999 mT</span>");
  // |B| = 100.9264088333673
  EXPECT_EQ(ValueTipText(*three, 3, comma).toStdString(),
            "00.00.03.000&nbsp;&nbsp;(2023-03-15 12.00.03.000)"
            "<br><span style=\"color:#008000\">X: 58,3 mT</span>"
            "<br><span style=\"color:#ff0000\">Y: 81,7 mT</span>"
            "<br><span style=\"color:#0000ff\">Z: -10,60 mT</span>"
            "<br>|B|: 100,93 mT");
  // |B| = 1259.6183523592215
  EXPECT_EQ(ValueTipText(*three, 4, LocaleSeparators{}).toStdString(),
            "00:00:04.000&nbsp;&nbsp;(2023-03-15 12:00:04.000)"
            "<br><span style=\"color:#008000\">X: 1234.6 mT</span>"
            "<br><span style=\"color:#ff0000\">Y: -250 mT</span>"
            "<br><span style=\"color:#0000ff\">Z: 0.00 mT</span>"
            "<br>|B|: 1259.6 mT");

  // With one channel there is no |B| line. The third decimal of -0.125 is not 0, so it stays.
  const auto one = RecordAtNoon(1, {{0, -0.125}});
  EXPECT_EQ(ValueTipText(*one, 0, LocaleSeparators{}).toStdString(),
            "00:00:00.000&nbsp;&nbsp;(2023-03-15 12:00:00.000)"
            "<br><span style=\"color:#008000\">X: -0.125 mT</span>");
}

// 1 mT = 10 G: the meter's 0.01 mT below 20 mT is 0.1 G, and the digit beyond it is shown when
// it is not 0. Zeroed at (1, 1, 1) and |B| = 10: the differences of 3-4-12 (|B| 13).
TEST(ValueTipText, ShowsTheDisplaysUnitAndTheDifferencesWhileZeroed) {
  const auto three = RecordAtNoon(3, {{0, 3, 4, 12}, {1, 3.04, -0.07, 150.25}});
  ChartOptions options;
  options.display.unit = FieldUnit::Gauss;
  EXPECT_EQ(ValueTipText(*three, 1, LocaleSeparators{}, options).toStdString(),
            "00:00:01.000&nbsp;&nbsp;(2023-03-15 12:00:01.000)"
            "<br><span style=\"color:#008000\">X: 30.4 G</span>"
            "<br><span style=\"color:#ff0000\">Y: -0.7 G</span>"
            "<br><span style=\"color:#0000ff\">Z: 1502.5 G</span>"
            "<br>|B|: 1502.8 G");
  // The fourth number is the reference for |B| itself: 13 - 10 = 3 mT, or 30 G, not the length of
  // the difference vector (2, 3, 11), about 11.6 mT.
  options.display.reference = std::array<double, 4>{1, 1, 1, 10};
  // Turning the magnitude trace on puts the |B| line in that trace's colour; without it the line
  // is plain.
  options.magnitude = true;
  EXPECT_EQ(ValueTipText(*three, 0, LocaleSeparators{',', ':'}, options).toStdString(),
            "00:00:00.000&nbsp;&nbsp;(2023-03-15 12:00:00.000)<br>REL"
            "<br><span style=\"color:#008000\">\u0394X: 20,0 G</span>"
            "<br><span style=\"color:#ff0000\">\u0394Y: 30,0 G</span>"
            "<br><span style=\"color:#0000ff\">\u0394Z: 110,0 G</span>"
            "<br><span style=\"color:#800080\">\u0394|B|: 30,0 G</span>");
  options.display.unit = FieldUnit::MicroTesla;
  // Dropping the reference takes away the REL line and the deltas. In microtesla the 0.01 mT step
  // is 10, so even the extra digit is a whole number and no decimals appear.
  options.display.reference.reset();
  options.magnitude = false;
  EXPECT_EQ(ValueTipText(*three, 0, LocaleSeparators{}, options).toStdString(),
            "00:00:00.000&nbsp;&nbsp;(2023-03-15 12:00:00.000)"
            "<br><span style=\"color:#008000\">X: 3000 \u00b5T</span>"
            "<br><span style=\"color:#ff0000\">Y: 4000 \u00b5T</span>"
            "<br><span style=\"color:#0000ff\">Z: 12000 \u00b5T</span>"
            "<br>|B|: 13000 \u00b5T");
}

}  // namespace
