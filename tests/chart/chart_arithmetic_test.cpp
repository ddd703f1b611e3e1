#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "chart/chart_field.h"
#include "chart/chart_geometry.h"
#include "chart/chart_labels.h"
#include "chart/chart_mapping.h"
#include "chart/chart_trace.h"
#include "chart_test_records.h"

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

// 1 mT = 10 G = 1000 µT = 0.001 T = 0.7957747 kA/m (H = B / µ0).
TEST(ChartLabels, ValueTextsInTheDisplayUnit) {
  const struct {
    double YMin, YMax;
    int GridStep;
    FieldUnit Unit;
    char Decimal;
    std::vector<std::string> Texts;  // top to bottom
  } cases[] = {
      {-4, 4, 3, FieldUnit::Gauss, '.', {"40", "20", "0", "-20", "-40"}},
      {-1, 1, 1, FieldUnit::Gauss, ',', {"10", "5", "0", "-5", "-10"}},
      {12.2, 13, 0, FieldUnit::Gauss, '.', {"130", "128", "126", "124", "122"}},
      {-1, 1, 1, FieldUnit::MicroTesla, '.', {"1000", "500", "0", "-500", "-1000"}},
      {-1, 1, 1, FieldUnit::Tesla, ',', {"0,0010", "0,0005", "0,0000", "-0,0005", "-0,0010"}},
      {0, 20, 4, FieldUnit::KiloAmperePerMetre, '.', {"15.92", "11.94", "7.96", "3.98", "0.00"}},
      {-2000, 2000, 11, FieldUnit::Tesla, '.', {"2", "1", "0", "-1", "-2"}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(ValueLabelText(c.YMin, c.YMax, c.GridStep, i, c.Decimal, c.Unit),
                c.Texts[static_cast<std::size_t>(i)])
          << FieldUnitName(c.Unit) << " " << i;
    }
  }
}

TEST(ChartLabels, LimitLineTexts) {
  EXPECT_EQ(LimitLabelText(FieldChannel::X, true, 5, FieldUnit::MilliTesla, '.'), "X high 5 mT");
  EXPECT_EQ(LimitLabelText(FieldChannel::Z, false, -0.07, FieldUnit::Gauss, ','), "Z low -0,7 G");
  EXPECT_EQ(LimitLabelText(FieldChannel::Magnitude, true, 50, FieldUnit::MicroTesla, '.'),
            "|B| high 50000 \u00b5T");
}

// 2026-12-17 is day 46373 of the OLE Automation dates (days since 1899-12-30).
TEST(ChartLabels, ClockTimeLabelsShowTheDateAtTheFirstLabelAndWhereItChanges) {
  constexpr double Day17 = 46373;
  const auto at = [](double day, int h, int m, double s) {
    return day + (h * 3600 + m * 60 + s) / 86400;
  };
  using L = ClockLabel;
  const struct {
    const char* Name;
    double First;
    bool Fixed;
    double ViewStart, ViewEnd;  // seconds after the first sample
    char Separator;
    std::array<ClockLabel, 8> Labels;
  } cases[] = {
      {"a record starting at 23:59:58, fixed scale 20 s apart",
       at(Day17, 23, 59, 58),
       true,
       0,
       0,
       ':',
       {L{"23:59:58", "2026-12-17"}, L{"00:00:18", "2026-12-18"}, L{"00:00:38", ""},
        L{"00:00:58", ""}, L{"00:01:18", ""}, L{"00:01:38", ""}, L{"00:01:58", ""},
        L{"00:02:18", ""}}},
      {"midnight on a label, the view a minute in, a fraction of a second dropped",
       at(Day17, 23, 58, 39.6),
       true,
       60,
       0,
       '.',
       {L{"23.59.39", "2026-12-17"}, L{"23.59.59", ""}, L{"00.00.19", "2026-12-18"},
        L{"00.00.39", ""}, L{"00.00.59", ""}, L{"00.01.19", ""}, L{"00.01.39", ""},
        L{"00.01.59", ""}}},
      {"the date changes between two labels of a fitted hour each",
       at(Day17, 20, 30, 0),
       false,
       0,
       7 * 3600,
       ':',
       {L{"20:30:00", "2026-12-17"}, L{"21:30:00", ""}, L{"22:30:00", ""}, L{"23:30:00", ""},
        L{"00:30:00", "2026-12-18"}, L{"01:30:00", ""}, L{"02:30:00", ""}, L{"03:30:00", ""}}},
      {"a fitted view over two midnights",
       at(Day17, 0, 0, 0),
       false,
       3600,
       3600 + 7 * 14400,
       ':',
       {L{"01:00:00", "2026-12-17"}, L{"05:00:00", ""}, L{"09:00:00", ""}, L{"13:00:00", ""},
        L{"17:00:00", ""}, L{"21:00:00", ""}, L{"01:00:00", "2026-12-18"}, L{"05:00:00", ""}}},
      {"new year",
       at(Day17 + 14, 23, 59, 50),
       true,
       0,
       0,
       ':',
       {L{"23:59:50", "2026-12-31"}, L{"00:00:10", "2027-01-01"}, L{"00:00:30", ""},
        L{"00:00:50", ""}, L{"00:01:10", ""}, L{"00:01:30", ""}, L{"00:01:50", ""},
        L{"00:02:10", ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockTimeLabels(c.First, c.Fixed, c.ViewStart * Second, c.ViewEnd * Second, 560,
                              c.Separator),
              c.Labels)
        << c.Name;
  }
  // No date of the years 1 .. 9999: no labels rather than invented ones.
  for (const double first : {std::nan(""), 1e9, std::numeric_limits<double>::infinity()}) {
    for (const ClockLabel& label : ClockTimeLabels(first, true, 0, 0, 560, ':')) {
      EXPECT_EQ(label, ClockLabel{}) << first;
    }
  }
}

// The automatic range is four grid steps round the rounded middle of the values drawn: 0 .. 4 mT
// holds X = 3 and Y = 4 at a step of 1; |B| = 5 of (3, 4, 0) needs a step of 2 round 2: -2 .. 6.
TEST(ChartField, FittedRangeHoldsTheDrawnValues) {
  const auto three = MakeRecord(3, {{0, 3, 4, 0}, {1, 3, 4, 0}}, 0);
  const auto one = MakeRecord(1, {{0, 3}, {1, 4}}, 0);
  ChartOptions magnitude;
  magnitude.magnitude = true;
  ChartOptions zeroed;
  zeroed.display.reference = std::array<double, 4>{3, 4, 0, 5};
  ChartOptions both = zeroed;
  both.magnitude = true;
  ChartOptions limitsOnly;
  limitsOnly.display.limits[FieldChannel::X].upper = 1;
  limitsOnly.display.unit = FieldUnit::Gauss;
  const struct {
    const char* Name;
    const tdatarec& Rec;
    ChartOptions Options;
    double YMin, YMax;
  } cases[] = {
      {"the record's own", *three, {}, 0, 4},
      {"units and limits keep it", *three, limitsOnly, 0, 4},
      {"with |B|", *three, magnitude, -2, 6},
      {"|B| of one axis is not drawn", *one, magnitude, 2.5, 4.5},
      // All differences 0: the narrowest step, 0.2, round 0.
      {"zeroed", *three, zeroed, -0.4, 0.4},
      {"zeroed with |B|", *three, both, -0.4, 0.4},
  };
  for (const auto& c : cases) {
    const FittedYRange range = ChartYRange(c.Rec, c.Options);
    EXPECT_DOUBLE_EQ(range.yMin, c.YMin) << c.Name;
    EXPECT_DOUBLE_EQ(range.yMax, c.YMax) << c.Name;
  }
  // A fixed scale mode keeps its range for the differences too.
  const auto fixed = MakeRecord(3, {{0, 3, 4, 0}}, 1);
  const FittedYRange range = ChartYRange(*fixed, both);
  EXPECT_EQ(range.yMin, -20);
  EXPECT_EQ(range.yMax, 20);
}

// A limit crossed after the 7th of 10 samples: one stretch over the last three.
TEST(ChartField, StretchesOutsideTheLimitsOfTheDrawnChannels) {
  std::vector<TestSample> samples;
  for (int i = 0; i < 10; ++i)
    samples.push_back({double(i), i < 7 ? 1.0 : 8.0, 0, i < 7 ? 8.0 : 0});
  auto rec = MakeRecord(3, samples);
  ChartOptions options;
  options.display.limits[FieldChannel::X].upper = 5;
  options.display.limits[FieldChannel::Magnitude].lower = 2;
  const auto stretches = OutsideStretches(*rec, options);
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].channel, FieldChannel::X);
  EXPECT_EQ(stretches[0].side, LimitSide::Above);
  EXPECT_DOUBLE_EQ(stretches[0].start, 7 * Second);
  EXPECT_DOUBLE_EQ(stretches[0].end, 9 * Second);
  // |B| counts once it is drawn; an unreadable X in the run does not split it.
  options.magnitude = true;
  // |B| is 8.06 for the first seven samples, 8 after them.
  options.display.limits[FieldChannel::Magnitude] = {std::nullopt, 8.03};
  samples[8].X = 9999999;
  rec = MakeRecord(3, samples);
  const auto withMagnitude = OutsideStretches(*rec, options);
  ASSERT_EQ(withMagnitude.size(), 2u);
  EXPECT_EQ(withMagnitude[0].channel, FieldChannel::Magnitude);
  EXPECT_DOUBLE_EQ(withMagnitude[0].start, 0);
  EXPECT_DOUBLE_EQ(withMagnitude[0].end, 6 * Second);
  EXPECT_EQ(withMagnitude[1].channel, FieldChannel::X);
  EXPECT_DOUBLE_EQ(withMagnitude[1].start, 7 * Second);
  EXPECT_DOUBLE_EQ(withMagnitude[1].end, 9 * Second);
  // Only the samples in view and one either side count.
  SetWindow(*rec, 0, 3);
  rec->SetFixedTimeScale(false);
  const auto inView = OutsideStretches(*rec, options);
  ASSERT_EQ(inView.size(), 1u);
  EXPECT_EQ(inView[0].channel, FieldChannel::Magnitude);
  EXPECT_DOUBLE_EQ(inView[0].end, 3 * Second);
}

// Followed sample by sample, as the chart follows a live record, the range and the stretches
// equal a recomputation over the view after every step: with unreadable readings, a zero set and
// cleared, limits set and changed, the |B| trace, the view paged back, zoomed and following again,
// a fixed scale and the record cleared.
TEST(ChartField, FollowingARecordEqualsRecomputingIt) {
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 0);
  ChartFieldView view;
  ChartOptions options;
  const auto check = [&](int step) {
    SCOPED_TRACE(step);
    view.SetOptions(options);
    view.Update(*rec);
    const FittedYRange range = ChartYRange(*rec, options);
    EXPECT_EQ(view.Range().yMin, range.yMin);
    EXPECT_EQ(view.Range().yMax, range.yMax);
    EXPECT_EQ(view.Range().gridStep, range.gridStep);
    const std::vector<OutsideStretch> stretches = OutsideStretches(*rec, options);
    ASSERT_EQ(view.Stretches().size(), stretches.size());
    for (std::size_t k = 0; k < stretches.size(); ++k) {
      EXPECT_EQ(view.Stretches()[k].channel, stretches[k].channel) << k;
      EXPECT_EQ(view.Stretches()[k].side, stretches[k].side) << k;
      EXPECT_EQ(view.Stretches()[k].start, stretches[k].start) << k;
      EXPECT_EQ(view.Stretches()[k].end, stretches[k].end) << k;
    }
  };
  std::size_t stretchesSeen = 0;
  for (int i = 0; i < 420; ++i) {
    switch (i) {
      case 40:
        options.display.limits[FieldChannel::X] = {-4.0, 6.0};
        options.display.limits[FieldChannel::Magnitude].lower = 3;
        break;
      case 90:
        options.display.reference = std::array<double, 4>{2, -1, 0.5, 3};
        break;
      case 140:
        options.magnitude = true;
        break;
      case 180:
        SetWindow(*rec, 10, 20);  // paged back: the view no longer follows
        check(i);
        SetWindow(*rec, 15, 17);  // zoomed into it
        check(i);
        SetWindow(*rec, 10, 36);
        break;
      case 230:
        options.display.limits[FieldChannel::X].upper = 3;
        options.display.limits[FieldChannel::Z].lower = -1;
        break;
      case 280:
        options.display.reference.reset();
        break;
      case 310:
        rec->SetScaleMode(2);
        break;
      case 330:
        rec->SetScaleMode(0);
        break;
      case 370:
        rec->Clear();
        break;
      default:
        break;
    }
    const double x = 9 * std::sin(i * 0.11);
    const double y = i % 13 == 5 ? 9999999 : 4 * std::cos(i * 0.07);
    const double z = i % 29 == 3 ? std::nan("") : 2 * std::sin(i * 0.23);
    rec->AddSample(TSample{i * 0.2 * Second, {x, y, z}});
    check(i);
    stretchesSeen = std::max(stretchesSeen, view.Stretches().size());
  }
  // The run went through stretches of several channels, not only through empty lists.
  EXPECT_GE(stretchesSeen, 4u);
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

// A widened segment is the line three pixels wide: it hides the 1-pixel line the chart draws
// under it, and reaches no further than two pixels from it; no pixel is filled twice. Drawn the
// other way round, a segment widens alike; asked for some columns, it gives just those.
TEST(ChartTrace, WidenedSegmentsCoverTheLineAndStayCloseToIt) {
  const std::vector<PixelSegment> cases[] = {
      {{20, 10, 20, 40}},                    // vertical
      {{10, 30, 50, 30}},                    // horizontal
      {{10, 10, 40, 40}},                    // 45 degrees
      {{10, 40, 40, 10}},                    // and rising
      {{10, 20, 50, 27}},                    // shallow
      {{10, 30, 53, 11}},                    // shallow, rising
      {{20, 10, 27, 50}},                    // steep
      {{20, 50, 23, 11}},                    // steep, rising
      {{20, 10, 21, 50}},                    // a jump to the next column
      {{20, 10, 21, 11}},                    // a step to the next column
      {{10, 10, 10, 30}, {10, 25, 11, 40}},  // a column and its join
      {{10, 20, 12, 20}},                    // a short run
      {{10, 10, 10, 20}, {10, 40, 11, 50}},  // apart in a column, as a gap in the trace leaves them
      {{10, 10, 10, 15}, {10, 30, 10, 35}, {10, 15, 10, 30}},  // apart until the third joins them
  };
  const auto image = [] {
    QImage i(64, 64, QImage::Format_RGB32);
    i.fill(Qt::white);
    return i;
  };
  const auto black = [](const QImage& i, int x, int y) {
    return i.rect().contains(x, y) && i.pixel(x, y) == qRgb(0, 0, 0);
  };
  const auto fill = [&image](const std::vector<PixelRect>& rects) {
    QImage i = image();
    QPainter p(&i);
    for (const PixelRect& r : rects) p.fillRect(r.X, r.Y, r.Width, r.Height, Qt::black);
    return i;
  };
  for (const auto& segments : cases) {
    SCOPED_TRACE(testing::Message() << segments[0].X1 << "," << segments[0].Y1 << " to "
                                    << segments[0].X2 << "," << segments[0].Y2);
    QImage line = image();
    {
      QPainter p(&line);
      QPen pen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap);
      pen.setCosmetic(true);
      p.setPen(pen);
      for (const PixelSegment& s : segments) p.drawLine(s.X1, s.Y1, s.X2, s.Y2);
    }
    WideTrace widen;
    const std::vector<PixelRect>& rects = widen.Widen(segments, 0, 64);
    int area = 0;
    for (const PixelRect& r : rects) area += r.Width * r.Height;
    const QImage wide = fill(rects);
    int uncovered = 0, far = 0, inked = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        uncovered += black(line, x, y) && !black(wide, x, y);
        if (!black(wide, x, y)) continue;
        ++inked;
        bool near = false;
        for (int dy = -2; dy <= 2 && !near; ++dy) {
          for (int dx = -2; dx <= 2 && !near; ++dx) near = black(line, x + dx, y + dy);
        }
        far += near ? 0 : 1;
      }
    }
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(far, 0);
    EXPECT_GT(inked, 0);
    EXPECT_EQ(area, inked);

    std::vector<PixelSegment> reversed;
    for (const PixelSegment& s : segments) reversed.push_back({s.X2, s.Y2, s.X1, s.Y1});
    EXPECT_EQ(fill(widen.Widen(reversed, 0, 64)), wide);
    const QImage part = fill(widen.Widen(segments, 20, 23));
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(black(part, x, y), x >= 20 && x < 23 && black(wide, x, y)) << x << "," << y;
      }
    }
  }
}

// A sample far off the chart (after a day's gap) maps a billion columns away: only the columns
// asked for are worked out, and the line through them is as near as any other's.
TEST(ChartTrace, AWidenedSegmentFromFarOffGivesTheColumnsAskedFor) {
  WideTrace widen;
  const struct {
    PixelSegment segment;
    int top, bottom;  // the rows its widened pixels may take in the columns asked for
    int lastColumn;   // the last column with any
  } cases[] = {
      {{-1000000000, 30, 40, 31}, 29, 32, 41},
      {{40, 31, -1000000000, 30}, 29, 32, 41},
      {{-1000000000, -10000, 1000000000, 10000}, -11, 11, 63},
      {{20, -10000, 21, 10000}, -10001, 10001, 22},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.segment.X1 << "," << c.segment.Y1);
    const std::vector<PixelRect>& rects = widen.Widen({c.segment}, 0, 64);
    ASSERT_FALSE(rects.empty());
    for (const PixelRect& r : rects) {
      EXPECT_GE(r.X, 0);
      EXPECT_LE(r.X + r.Width - 1, c.lastColumn);
      EXPECT_GE(r.Y, c.top);
      EXPECT_LE(r.Y + r.Height - 1, c.bottom);
    }
    EXPECT_EQ(rects.back().X + rects.back().Width - 1, c.lastColumn);
  }
}

// Any segment: the chart draws a stretch's wide line alone where it takes a whole repaint, so it
// must hide every pixel of the 1-pixel line, not only those of the cases above.
TEST(ChartTrace, WidenedSegmentsHideAnyLine) {
  WideTrace widen;
  unsigned state = 12345;
  const auto next = [&state](int n) {
    state = state * 1103515245 + 12345;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  };
  for (int i = 0; i < 2000; ++i) {
    const PixelSegment s{8 + next(48), 8 + next(48), 8 + next(48), 8 + next(48)};
    QImage line(64, 64, QImage::Format_RGB32);
    line.fill(Qt::white);
    QImage wide = line;
    {
      QPainter p(&line);
      QPen pen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap);
      pen.setCosmetic(true);
      p.setPen(pen);
      p.drawLine(s.X1, s.Y1, s.X2, s.Y2);
    }
    {
      QPainter p(&wide);
      for (const PixelRect& r : widen.Widen({s}, 0, 64)) {
        p.fillRect(r.X, r.Y, r.Width, r.Height, Qt::black);
      }
    }
    int uncovered = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        uncovered += line.pixel(x, y) == qRgb(0, 0, 0) && wide.pixel(x, y) != qRgb(0, 0, 0);
      }
    }
    ASSERT_EQ(uncovered, 0) << s.X1 << "," << s.Y1 << " to " << s.X2 << "," << s.Y2;
  }
}

// A whole trace, gaps and all, widens to the pixels of its segments widened one by one, each
// pixel once, in any columns asked for: neighbouring columns' rows that meet or lie apart, a gap
// in the middle of the columns or right beside them.
TEST(ChartTrace, AWidenedTraceIsItsSegmentsWidenedOneByOne) {
  WideTrace widen;
  TraceSegments trace;
  unsigned state = 2024;
  const auto next = [&state](int n) {
    state = state * 1103515245 + 12345;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(n));
  };
  const auto fill = [](const std::vector<PixelRect>& rects, QImage& image, int* area) {
    QPainter p(&image);
    for (const PixelRect& r : rects) {
      p.fillRect(r.X, r.Y, r.Width, r.Height, Qt::black);
      if (area != nullptr) *area += r.Width * r.Height;
    }
  };
  for (int i = 0; i < 400; ++i) {
    trace.Clear();
    int y = 8 + next(48);
    // Steps small and large, several points a column or a column a point, now and then a break.
    for (int x = 4 + next(8); x < 60; x += next(3)) {
      y = std::clamp(y + next(2 * (1 + i % 12) + 1) - (1 + i % 12), 4, 59);
      if (next(40) == 0) trace.Break();
      trace.Add(x, y);
    }
    const std::vector<PixelSegment> segments = trace.Segments();
    const int left = next(40);
    const int right = left + 1 + next(64 - left);
    SCOPED_TRACE(testing::Message() << "trace " << i << ", columns " << left << " to " << right);
    QImage whole(64, 64, QImage::Format_RGB32);
    whole.fill(Qt::white);
    QImage each = whole;
    int area = 0;
    fill(widen.Widen(segments, left, right), whole, &area);
    for (const PixelSegment& s : segments) fill(widen.Widen({s}, left, right), each, nullptr);
    ASSERT_EQ(whole, each);
    int inked = 0;
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 64; ++c) inked += whole.pixel(c, r) == qRgb(0, 0, 0);
    }
    EXPECT_EQ(area, inked);
  }
}

}  // namespace
