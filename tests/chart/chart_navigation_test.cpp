#include "chart/chart_navigation.h"

#include <gtest/gtest.h>

#include <vector>

#include "chart_test_records.h"

namespace {

constexpr int PlotWidth = 560;  // fixed window 140 s
constexpr ChartGeometry Geometry{46, 19, 560, 152};

double StartSeconds(const tdatarec& rec) {
  return rec.ViewStart() * 86400;
}
double EndSeconds(const tdatarec& rec) {
  return rec.ViewEnd() * 86400;
}

struct PagingCase {
  const char* Name;
  bool (*Step)(tdatarec&, int);
  bool Fixed;
  double ViewStart, ViewEnd, LastSample;  // seconds
  bool Acts;
  double NewStart, NewEnd;
};

class Paging : public testing::TestWithParam<PagingCase> {};

TEST_P(Paging, MovesTheWindow) {
  const PagingCase& c = GetParam();
  auto rec = MakeRecord(1, {{0}, {c.LastSample}});
  rec->SetFixedTimeScale(c.Fixed);
  SetWindow(*rec, c.ViewStart, c.ViewEnd);
  EXPECT_EQ(c.Step(*rec, PlotWidth), c.Acts);
  EXPECT_NEAR(StartSeconds(*rec), c.NewStart, 1e-6);
  EXPECT_NEAR(EndSeconds(*rec), c.NewEnd, 1e-6);
  EXPECT_EQ(rec->FixedTimeScale(), c.Fixed);
}

constexpr double Step4px = 300.0 * 4 / 560;  // four pixels of a 300 s window

INSTANTIATE_TEST_SUITE_P(
    Chart, Paging,
    testing::Values(
        // Going left stops at 0, and does nothing when the window already starts there.
        PagingCase{"StartAtZero", GoToStart, true, 0, 140, 500, false, 0, 140},
        PagingCase{"PageBackAtZero", PageBack, true, 0, 140, 500, false, 0, 140},
        PagingCase{"StepBackAtZeroFitted", StepBack, false, 0, 300, 500, false, 0, 300},
        PagingCase{"PageBackFixedFrom10s", PageBack, true, 10, 150, 500, true, 0, 140},
        PagingCase{"PageBackFixed", PageBack, true, 100, 240, 500, true, 80, 220},
        PagingCase{"StepBackFixed", StepBack, true, 100, 240, 500, true, 99, 239},
        PagingCase{"StartFixed", GoToStart, true, 100, 240, 500, true, 0, 140},
        // Fitted "|<" keeps the width but widens it to the fixed window at least.
        PagingCase{"StartFittedNarrow", GoToStart, false, 100, 200, 500, true, 0, 140},
        PagingCase{"StartFittedWide", GoToStart, false, 100, 400, 500, true, 0, 300},
        PagingCase{"StepBackFitted", StepBack, false, 100, 400, 5000, true, 100 - Step4px,
                   400 - Step4px},
        // A step past 0 keeps the width and starts at 0.
        PagingCase{"PageBackFittedPastZero", PageBack, false, 50, 750, 5000, true, 0, 700},
        // Going right.
        PagingCase{"StepForwardFixed", StepForward, true, 0, 140, 1000, true, 1, 141},
        PagingCase{"StepForwardFixedLastInView", StepForward, true, 0, 140, 100, false, 0, 140},
        PagingCase{"PageForwardNearEnd", PageForward, true, 0, 140, 150, true, 10, 150},
        PagingCase{"PageForwardFixed", PageForward, true, 0, 140, 170, true, 20, 160},
        PagingCase{"EndFixed", GoToEnd, true, 0, 140, 1000.4, true, 861, 1001},
        PagingCase{"EndFixedShortRecord", GoToEnd, true, 0, 140, 100, false, 0, 140},
        PagingCase{"EndFitted", GoToEnd, false, 0, 300, 1000.4, true, 701, 1001},
        PagingCase{"EndFittedLastOnEdge", GoToEnd, false, 0, 300, 300, false, 0, 300},
        PagingCase{"StepForwardFitted", StepForward, false, 100, 400, 5000, true, 100 + Step4px,
                   400 + Step4px},
        PagingCase{"StepForwardFittedLastBeforeEnd", StepForward, false, 100, 400, 399, false, 100,
                   400},
        // The last sample lies within a seventh of the edge: move by whole seconds up to it.
        PagingCase{"PageForwardFittedToLastSecond", PageForward, false, 0, 700, 750.5, true, 51,
                   751}),
    [](const testing::TestParamInfo<PagingCase>& p) { return p.param.Name; });

TEST(ChartNavigation, EmptyRecordIgnoresEveryButton) {
  auto rec = MakeRecord(1, {});
  SetWindow(*rec, 10, 150);
  for (auto step : {GoToStart, PageBack, StepBack, StepForward, PageForward, GoToEnd}) {
    EXPECT_FALSE(step(*rec, PlotWidth));
  }
  EXPECT_FALSE(ToggleWholeRecord(*rec, true, PlotWidth));
  EXPECT_DOUBLE_EQ(StartSeconds(*rec), 10);
}

TEST(ChartNavigation, ToggleDownShowsTheWholeRecordInSevenSecondSteps) {
  const struct { double Last, End; } cases[] = {{141.2, 147}, {140, 140}, {294, 294}, {30, 140}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Last);
    auto rec = MakeRecord(1, {{0}, {c.Last}});
    SetWindow(*rec, 20, 160);
    EXPECT_TRUE(ToggleWholeRecord(*rec, true, PlotWidth));
    EXPECT_FALSE(rec->FixedTimeScale());
    EXPECT_EQ(StartSeconds(*rec), 0);
    EXPECT_NEAR(EndSeconds(*rec), c.End, 1e-9);
  }
}

TEST(ChartNavigation, ToggleUpKeepsTheWindow) {
  auto rec = MakeRecord(1, {{0}, {500}});
  rec->SetFixedTimeScale(false);
  SetWindow(*rec, 0, 504);
  EXPECT_TRUE(ToggleWholeRecord(*rec, false, PlotWidth));
  EXPECT_TRUE(rec->FixedTimeScale());
  EXPECT_EQ(StartSeconds(*rec), 0);
  EXPECT_NEAR(EndSeconds(*rec), 504, 1e-9);
}

TEST(ChartZoom, WidensAlternatelyAndShiftsToTheLastSample) {
  const struct {
    int X0, X1;
    double Last, Start, End;
  } cases[] = {
      {146, 166, 1000, 67, 207},    // 125 .. 150 s widened to 140 s
      {166, 146, 1000, 67, 207},    // dragged leftwards
      {146, 166, 200.3, 61, 201},   // then shifted to end a second after the last sample
      {46, 50, 1000, 0, 140},       // the start cannot go below 0
      {567, 700, 600.3, 433, 601},  // released right of the chart; pulled back by the shift
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X0 << ".." << c.X1 << " last " << c.Last);
    auto rec = MakeRecord(1, {{0}, {c.Last}});
    rec->SetFixedTimeScale(false);
    SetWindow(*rec, 0, 700);  // 1.25 s per pixel
    EXPECT_TRUE(ZoomToColumns(*rec, Geometry, c.X0, c.X1));
    EXPECT_NEAR(StartSeconds(*rec), c.Start, 1e-9);
    EXPECT_NEAR(EndSeconds(*rec), c.End, 1e-9);
  }
}

TEST(ChartZoom, SpanThatAlreadyFitsIsKept) {
  EXPECT_EQ(WidenZoomSpan(10, 150, 1000, PlotWidth), (SecondSpan{10, 150}));
  EXPECT_EQ(WidenZoomSpan(10, 152, 1000, PlotWidth), (SecondSpan{7, 154}));
  // Huge spans (a foreign window) are widened without looping second by second.
  EXPECT_EQ(WidenZoomSpan(0, 3'000'000'001, 4'000'000'000, PlotWidth),
            (SecondSpan{0, 3'000'000'003}));
}

TEST(ChartZoom, KeysZoomInToTheMiddleHalfAndOutToTwiceTheSpan) {
  const struct {
    const char* name;
    bool in, fixed;
    double start, end, last;  // seconds
    bool acts;
    double newStart, newEnd;
  } cases[] = {
      // The middle half of 0 .. 707 s is 176.75 .. 530.25 s, in whole seconds 176 .. 531,
      // widened to 357 s.
      {"in", true, false, 0, 707, 1000, true, 175, 532},
      {"in, then shifted to the last sample", true, false, 0, 707, 300.2, true, 0, 357},
      {"in at the narrowest window", true, false, 0, 140, 1000, false, 0, 140},
      {"in, fixed scale", true, true, 100, 240, 1000, false, 100, 240},
      // Twice 175 .. 532 s is -3.5 .. 710.5 s: 0 .. 711 s, widened to 714 s.
      {"out", false, false, 175, 532, 1000, true, 0, 714},
      {"out from the narrowest window", false, false, 300.5, 440.5, 1000, true, 227, 514},
      {"out up to the whole record", false, false, 0, 707, 1000, true, 0, 1001},
      {"out with the whole record in view", false, false, 0, 1001, 1000, false, 0, 1001},
      {"out, fixed scale", false, true, 100, 240, 1000, false, 100, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rec = MakeRecord(1, {{0}, {c.last}});
    rec->SetFixedTimeScale(c.fixed);
    SetWindow(*rec, c.start, c.end);
    EXPECT_EQ(c.in ? ZoomIn(*rec, Geometry) : ZoomOut(*rec, Geometry), c.acts);
    EXPECT_NEAR(StartSeconds(*rec), c.newStart, 1e-6);
    EXPECT_NEAR(EndSeconds(*rec), c.newEnd, 1e-6);
    EXPECT_EQ(rec->FixedTimeScale(), c.fixed);
  }
}

TEST(ChartValueCursor, StepsThroughTheSamplesInView) {
  std::vector<TestSample> samples;
  for (int i = 0; i < 10; ++i) samples.push_back({static_cast<double>(i)});
  auto rec = MakeRecord(1, samples);
  rec->SetFixedTimeScale(false);
  SetWindow(*rec, 2, 5);  // samples 2 .. 5 in view
  const struct {
    int current, step, next;
  } cases[] = {{-1, 1, 2}, {-1, -1, 5}, {3, 1, 4},  {3, -1, 2},
               {5, 1, 5},  {2, -1, 2},  {8, -1, 5}, {0, 1, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(StepSampleInView(*rec, Geometry, c.current, c.step), c.next)
        << c.current << " by " << c.step;
  }
  SetWindow(*rec, 20, 30);
  EXPECT_EQ(StepSampleInView(*rec, Geometry, -1, 1), -1);
}

// A live record after each new sample: the samples before `TakenAfter` have been followed already
// (their Y range change is taken), the rest arrived since.
struct FollowCase {
  const char* Name;
  std::vector<TestSample> Samples;
  std::size_t TakenAfter;
  int ScaleMode;
  LiveRepaint::Kind What;
  bool Scrolled;
  int Left, Right;            // strip columns, right exclusive (strips only)
  double ViewStart, ViewEnd;  // seconds; a window that stays ends at the newest sample
};

TEST(ChartFollowLive, RepaintsTheNewStripOrTheWholeChartAndScrolls) {
  using K = LiveRepaint::Kind;
  const FollowCase cases[] = {
      // The first sample: the two columns at the value axis.
      {"FirstSample", {{0}}, 1, 4, K::Strip, false, 45, 48, 0, 0},
      // 10 .. 10.5 s lie in columns 40 .. 42, plus one column either side and one for a wide line.
      {"NewSegment", {{0}, {10}, {10.5}}, 3, 4, K::Strip, false, 85, 90, 0, 10.5},
      // At 42.6 pixels the newest point is drawn in column 43: the strip reaches it.
      {"RoundedUp", {{0}, {10}, {10.5}, {10.65}}, 4, 4, K::Strip, false, 87, 91, 0, 10.65},
      {"OnTheRightEdge", {{0}, {139.5}, {140}}, 3, 4, K::Strip, false, 603, 608, 0, 140},
      // Right of the window: the newest sample goes to five sevenths of the 140 s window.
      {"RightOfTheWindow", {{0}, {140}, {140.25}}, 2, 4, K::Whole, true, 0, 0, 40, 180},
      // 500 mT widens the automatic range: everything moves.
      {"YRangeWidened", {{0, 5}, {1, 5}, {2, 500}}, 2, 0, K::Whole, false, 0, 0, 0, 2},
      // Once that change is taken, a sample inside the range only needs its strip: 2 .. 3 s.
      {"InsideTheRange", {{0, 5}, {1, 5}, {2, 500}, {3, 400}}, 3, 0, K::Strip, false, 53, 60, 0, 3},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto rec = MakeRecord(1, {}, c.ScaleMode);
    for (std::size_t i = 0; i < c.Samples.size(); ++i) {
      if (i == c.TakenAfter) rec->TakeRangeChanged();
      const TestSample& s = c.Samples[i];
      rec->AddSample(TSample{s.Seconds / 86400, {s.X, s.Y, s.Z}});
    }
    if (c.TakenAfter == c.Samples.size()) rec->TakeRangeChanged();
    const LiveRepaint r = FollowLiveRecord(*rec, Geometry);
    EXPECT_EQ(r.What, c.What);
    EXPECT_EQ(r.Scrolled, c.Scrolled);
    if (c.What == K::Strip) {
      EXPECT_EQ(r.Left, c.Left);
      EXPECT_EQ(r.Right, c.Right);
      EXPECT_EQ(r.Top, 19);
      EXPECT_EQ(r.Bottom, 19 + 152);
    }
    EXPECT_NEAR(StartSeconds(*rec), c.ViewStart, 1e-9);
    EXPECT_NEAR(EndSeconds(*rec), c.ViewEnd, 1e-9);
  }
}

}  // namespace
