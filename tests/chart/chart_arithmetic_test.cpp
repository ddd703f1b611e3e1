#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chart/chart_geometry.h"
#include "chart/chart_labels.h"
#include "chart/chart_mapping.h"
#include "chart/chart_trace.h"

namespace {

constexpr ChartGeometry Geometry{46, 19, 560, 152};
constexpr double Second = 1.0 / 86400;

TEST(ChartLayout, FollowsTheMeasuredLabelExtent) {
  const ChartGeometry g = ComputeLayout(638, 199, 46, 13);
  EXPECT_EQ(g.PlotLeft, 46);
  EXPECT_EQ(g.PlotTop, 19);
  EXPECT_EQ(g.PlotWidth, 560);
  EXPECT_EQ(g.PlotHeight, 152);
  EXPECT_DOUBLE_EQ(g.FixedWindow() * 86400, 140);
  EXPECT_EQ(g.ValueTickRow(4), 19 + 152);
  EXPECT_EQ(g.TimeTickColumn(7), 46 + 560);
  EXPECT_EQ(g.TimeTickColumn(1), 46 + 80);
}

TEST(ChartLayout, RepaintReachesThePlotAreaIncludingItsEdgeLines) {
  const struct {
    int Left, Top, Right, Bottom;  // clip rectangle, right and bottom exclusive
    bool Meets;
  } cases[] = {
      {0, 0, 638, 199, true},     {45, 19, 47, 171, true},  // the strip of a first live sample
      {0, 175, 638, 199, false},                            // labels below the time axis only
      {0, 172, 638, 199, false},                            // from the time axis row down
      {0, 171, 638, 199, true},                             // the row just below the plot counts
      {607, 19, 638, 171, false},  // right of the column just past the plot
      {0, 0, 45, 19, false},       // the "mT" caption corner
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Geometry.PlotAreaMeets(c.Left, c.Top, c.Right, c.Bottom), c.Meets)
        << c.Left << "," << c.Top << " .. " << c.Right << "," << c.Bottom;
  }
}

TEST(ChartMapping, RoundsHalfToEvenAndLimitsBeforeConverting) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double In;
    int Out;
  } cases[] = {{0.5, 0},  {1.5, 2},     {2.5, 2},     {-0.5, 0},  {-1.5, -2},
               {2.49, 2}, {1e300, 100}, {-inf, -100}, {inf, 100}, {nan, 100}};
  for (const auto& c : cases) EXPECT_EQ(RoundToPixel(c.In, -100, 100), c.Out) << c.In;
  EXPECT_EQ(TruncToPixel(-2.7, -100, 100), -2);
  EXPECT_EQ(TruncToPixel(nan, -100, 100), 100);
}

TEST(ChartMapping, ValueRangeSpansThePlotRows) {
  const ValueMapping m(Geometry, -10, 10);
  ASSERT_TRUE(m.Usable());
  EXPECT_EQ(m.Y(10), 19);         // top row of the plot area
  EXPECT_EQ(m.Y(-10), 19 + 152);  // the row just below it
  EXPECT_EQ(m.Y(0), 19 + 76);
  EXPECT_EQ(m.Y(1e9), 19 - 10000);
  EXPECT_EQ(m.Y(-1e9), 19 + 152 + 10000);
  EXPECT_EQ(m.Y(std::nan("")), 19 + 152 + 10000);
  EXPECT_FALSE(ValueMapping(Geometry, 5, 5).Usable());
  EXPECT_FALSE(ValueMapping(Geometry, 0, std::numeric_limits<double>::infinity()).Usable());
}

TEST(ChartMapping, TimeToColumnInBothScales) {
  const TimeMapping fixed = TimeMapping::Fixed(Geometry, 100 * Second);
  ASSERT_TRUE(fixed.Usable());
  EXPECT_EQ(fixed.X(100 * Second), 46);
  EXPECT_EQ(fixed.X(240 * Second), 46 + 560);
  EXPECT_EQ(fixed.X(100.125 * Second), 46);  // half a pixel goes to the even column
  EXPECT_EQ(fixed.X(100.375 * Second), 48);
  EXPECT_NEAR(fixed.TimeAt(46 + 4) / Second, 101, 1e-9);

  const TimeMapping fitted = TimeMapping::Fitted(Geometry, 0, 700 * Second);
  ASSERT_TRUE(fitted.Usable());
  EXPECT_EQ(fitted.X(700 * Second), 46 + 560);
  EXPECT_EQ(fitted.X(125 * Second), 146);
  EXPECT_NEAR(fitted.TimeAt(166) / Second, 150, 1e-9);
  EXPECT_EQ(fitted.X(1e300), 46 + 1000000000);

  EXPECT_FALSE(TimeMapping::Fitted(Geometry, 5 * Second, 5 * Second).Usable());
  EXPECT_FALSE(TimeMapping::Fixed(ChartGeometry{}, 0).Usable());
}

TEST(ChartLabels, ValueTexts) {
  const struct {
    double YMin, YMax;
    int GridStep;
    char Decimal;
    std::vector<std::string> Texts;  // top to bottom
  } cases[] = {
      {-1, 1, 1, '.', {"1.0", "0.5", "0.0", "-0.5", "-1.0"}},
      {-1, 1, 1, ',', {"1,0", "0,5", "0,0", "-0,5", "-1,0"}},
      {12.2, 13, 0, '.', {"13.0", "12.8", "12.6", "12.4", "12.2"}},
      {-2, 2, 2, ',', {"2", "1", "0", "-1", "-2"}},
      {-4, 4, 3, ',', {"4", "2", "0", "-2", "-4"}},
      {-2000, 2000, 11, '.', {"2000", "1000", "0", "-1000", "-2000"}},
      // No grid step fits (the range kept the old step): the lines that divide the range in four.
      {-2000, 10000, 2, '.', {"10000", "7000", "4000", "1000", "-2000"}},
      // A range from a file that is not four steps of its grid: finer lines get more decimals.
      {11, 11.2, 7, ',', {"11,20", "11,15", "11,10", "11,05", "11,00"}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(ValueLabelText(c.YMin, c.YMax, c.GridStep, i, c.Decimal),
                c.Texts[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(ChartLabels, TimeOfDayTexts) {
  const struct {
    double Seconds;
    char Separator;
    const char* Text;
  } cases[] = {
      {0, ':', "00:00:00"},          {100, ':', "00:01:40"},
      {3725, '.', "01.02.05"},       {59.9994, ':', "00:00:59"},
      {59.9995, ':', "00:01:00"},     // rounded to the millisecond
      {86400 + 61, ':', "00:01:01"},  // only the time of day
      {-61, ':', "00:01:01"},         // absolute value
      {86399.9999, ':', "00:00:00"}, {3599, ':', "00:59:59"},
      {86399, ':', "23:59:59"},  // the last second of an hour, a day
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTimeLabel(c.Seconds * Second, c.Separator), c.Text);
  EXPECT_EQ(FormatTimeLabel(std::nan(""), ':'), "00:00:00");
}

TEST(ChartLabels, FittedWindowIsDividedInSevenths) {
  const char* expected[8] = {"00:00:00", "00:00:14", "00:00:28", "00:00:42",
                             "00:00:57", "00:01:11", "00:01:25", "00:01:40"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(FormatTimeLabel(TimeLabelTime(false, 0, 100 * Second, 560, i), ':'), expected[i]);
  }
}

TEST(ChartLabels, FixedScaleLabelsWholeSecondsFromTheWindowStart) {
  // 0.5 s into the window: the labels still start at its whole second.
  EXPECT_EQ(FormatTimeLabel(TimeLabelTime(true, 3600.5 * Second, 0, 560, 0), ':'), "01:00:00");
  EXPECT_EQ(FormatTimeLabel(TimeLabelTime(true, 3600.5 * Second, 0, 560, 7), ':'), "01:02:20");
  // A whole-second start stored a hair low still shows that second.
  for (int n : {1, 49, 86399}) {
    const double start = std::nextafter(n * Second, 0.0);
    ASSERT_LT(start * 86400, n);
    EXPECT_DOUBLE_EQ(TimeLabelTime(true, start, 0, 560, 0) * 86400, n);
    EXPECT_DOUBLE_EQ(TimeLabelTime(true, start, 0, 560, 3) * 86400, n + 60);
  }
}

TEST(ChartTrace, OneVerticalPerColumnAndTheJoinsBetweenColumns) {
  TraceSegments trace;
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {10, 50}, {10, 40}, {10, 70}, {10, 60}, {11, 55}, {12, 20}, {12, 20}, {12, 30}}) {
    trace.Add(x, y);
  }
  const std::vector<PixelSegment> expected = {
      {10, 40, 10, 70}, {10, 60, 11, 55}, {11, 55, 12, 20}, {12, 20, 12, 30}};
  EXPECT_EQ(trace.Segments(), expected);
  // Neighbouring columns whose verticals reach each other's end of the join need no join; a
  // column further on does.
  trace.Clear();
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {20, 10}, {20, 30}, {20, 25}, {21, 15}, {21, 35}, {23, 40}}) {
    trace.Add(x, y);
  }
  const std::vector<PixelSegment> covered = {{20, 10, 20, 30}, {21, 15, 21, 35}, {21, 35, 23, 40}};
  EXPECT_EQ(trace.Segments(), covered);
  // A lone point, or points that all fall on one pixel, draw nothing.
  trace.Clear();
  trace.Add(3, 4);
  trace.Add(3, 4);
  EXPECT_TRUE(trace.Segments().empty());
}

}  // namespace
