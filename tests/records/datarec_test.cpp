/*
 * Checks a bounded record of timed three-axis samples: how it picks its vertical range, searches
 * its times, moves its view and reports changes, along with the conversion of days to whole
 * seconds. Most tests build an automatic-range record, append samples at chosen second offsets and
 * read back the range, indexes or flags that each append or setter has updated. The automatic
 * range is also compared bit for bit with a slow scan written here, on random data that wraps the
 * ring. TakeRangeChanged clears the flag it reads, so the order of those calls within a test
 * matters.
 */
#include "records/datarec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/silent_abort.h"

namespace {

// Times are in days. At this size a double resolves about 0.6 microseconds, so a time difference
// is not exactly the seconds asked for. Exact comparisons below therefore subtract two such
// date-times instead of using a multiple of kSecond.
constexpr double kDay0 = 45000.0;  // an arbitrary absolute date-time
constexpr double kSecond = 1.0 / 86400;

TSample At(double seconds, double x, double y = 0, double z = 0) {
  return TSample{kDay0 + seconds * kSecond, {x, y, z}};
}

// Scale mode 0, the last argument, selects the automatic range; the modes from 1 up are fixed.
std::unique_ptr<tdatarec> AutoRecord(int channels = 3) {
  return tdatarec::CreateEmpty(channels, 0, 0, 0);
}

// Tells 0.0 from -0.0, which == treats as equal, and lets a NaN match an identical NaN.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The range spans four grid steps around a rounded midpoint, and the smallest step that covers the
// data wins. For -150 to 40 the midpoint -55 rounds to -60 in tens, and step 50 gives -160 to 40,
// just reaching the upper value. For -1.5 to 2.5 the midpoint 0.5 rounds half to even, to 0, so
// step 2 gives -4 to 4.
TEST(DatarecAutomaticRange, WorkedExamples) {
  struct Case {
    double lo, hi;
    double yMin, yMax;
    int gridStep;
  } cases[] = {
      {0, 20, 0, 20, 4},       {12.3, 14.1, 12.2, 14.2, 1}, {-1.5, 2.5, -4, 4, 3},
      {-150, 40, -160, 40, 7}, {5, 5, 4.6, 5.4, 0},         {-1999, 1999, -2000, 2000, 11},
      {0, 20000, 0, 20000, 0},  // no step fits: bare extremes, grid step kept from before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lo << " to " << c.hi);
    auto rec = AutoRecord(1);
    rec->AddSample(At(0, c.lo));
    rec->AddSample(At(1, c.hi));
    EXPECT_DOUBLE_EQ(rec->YMin(), c.yMin);
    EXPECT_DOUBLE_EQ(rec->YMax(), c.yMax);
    EXPECT_EQ(rec->GridStep(), c.gridStep);
  }
}

TEST(DatarecAutomaticRange, NoFitKeepsPreviousGridStep) {
  auto rec = AutoRecord(1);
  rec->AddSample(At(0, 0));
  rec->AddSample(At(1, 30));  // 0..40 with step 10 (GridStep 5)
  ASSERT_EQ(rec->GridStep(), 5);
  // The largest step, 1000, spans 4000 mT, far less than 20000, so the search ends without a fit.
  // GridStep then stays at the 5 asserted above, which is why that value must differ from a fresh
  // record's 4.
  rec->AddSample(At(2, 20000));
  EXPECT_EQ(rec->YMin(), 0);
  EXPECT_EQ(rec->YMax(), 20000);
  EXPECT_EQ(rec->GridStep(), 5);
}

TEST(DatarecAutomaticRange, ScansOnlyTheWindowAndItsBracketingSamples) {
  auto rec = AutoRecord(1);
  const double values[] = {100, 1, 2, 3, -100};
  for (int i = 0; i < 5; ++i) rec->AddSample(At(i, values[i]));
  // Window strictly between samples 1 and 3: samples 1..3 are scanned (1 to 3 mT).
  rec->SetViewStart(1.5 * kSecond);
  rec->SetViewEnd(2.5 * kSecond);
  EXPECT_DOUBLE_EQ(rec->YMin(), 1);
  EXPECT_DOUBLE_EQ(rec->YMax(), 3);
  EXPECT_EQ(rec->GridStep(), 1);
  // A left edge between samples 0 and 1 brackets sample 0 as well (1 to 100 mT).
  rec->SetViewStart(0.5 * kSecond);
  // The midpoint of 1 and 100 is 50.5, rounded to 50 in tens; step 50 then reaches 100 to either
  // side.
  EXPECT_DOUBLE_EQ(rec->YMin(), -50);
  EXPECT_DOUBLE_EQ(rec->YMax(), 150);
}

// Zeros of either sign compare equal, so a strict comparison never replaces the first one met. The
// NaN between them must not disturb that.
TEST(DatarecAutomaticRange, EqualExtremesKeepTheFirstValueScannedSignedZeroIncluded) {
  // Too wide for any step, so YMin and YMax are the scanned extremes themselves.
  struct Case {
    double a, b, far;
    bool minIsNegativeZero, maxIsNegativeZero;
  } cases[] = {{0.0, -0.0, 20000, false, false},
               {-0.0, 0.0, 20000, true, false},
               {0.0, -0.0, -20000, false, false},
               {-0.0, 0.0, -20000, false, true}};
  for (const Case& c : cases) {
    auto rec = AutoRecord(1);
    rec->AddSample(At(0, c.a));
    rec->AddSample(At(1, std::nan("")));
    rec->AddSample(At(2, c.b));
    rec->AddSample(At(3, c.far));
    // The zero sits at the edge opposite the far value: the minimum when far is positive, the
    // maximum when it is negative.
    const double zero = c.far > 0 ? rec->YMin() : rec->YMax();
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(std::signbit(zero), c.far > 0 ? c.minIsNegativeZero : c.maxIsNegativeZero);
  }
}

TEST(DatarecAutomaticRange, UnreadableValuesAreSkipped) {
  // The meter's marker for a reading that did not convert, NaN and infinities are no field
  // strength: 11.1 and 11.7 mT alone give 11.0 to 11.8 mT, whatever else the samples hold.
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {std::nan(""), 9999999.0, inf, -inf}) {
    SCOPED_TRACE(bad);
    // The bad value takes each channel in turn, so it is met first, in the middle and last in the
    // scan.
    for (const TSample& s :
         {At(0, bad, 11.1, 11.7), At(0, 11.1, bad, 11.7), At(0, 11.7, 11.1, bad)}) {
      auto rec = AutoRecord(3);
      rec->AddSample(s);
      EXPECT_DOUBLE_EQ(rec->YMin(), 11.0);
      EXPECT_DOUBLE_EQ(rec->YMax(), 11.8);
    }
    auto one = AutoRecord(1);
    one->AddSample(At(0, 11.1));
    one->AddSample(At(1, bad));
    one->AddSample(At(2, 11.7));
    EXPECT_DOUBLE_EQ(one->YMin(), 11.0);
    EXPECT_DOUBLE_EQ(one->YMax(), 11.8);
    EXPECT_EQ(one->GridStep(), 0);
  }
}

// The record holds a sample but no channel to read, so the scan's starting extremes, 1000000 and
// -1000000, remain. Their midpoint is 0 and the smallest step, 0.2, passes the fit test at once,
// giving -0.4 to 0.4. This differs from an empty record, which gets 0 to 20.
TEST(DatarecAutomaticRange, ChannelCountZeroScansNothing) {
  auto rec = AutoRecord(0);
  rec->AddSample(At(0, 500, 500, 500));
  EXPECT_DOUBLE_EQ(rec->YMin(), -0.4);
  EXPECT_DOUBLE_EQ(rec->YMax(), 0.4);
  EXPECT_EQ(rec->GridStep(), 0);
}

TEST(DatarecAutomaticRange, OnlyTheRecordsChannelsCount) {
  auto rec = AutoRecord(1);
  rec->AddSample(At(0, 5, 1000, -1000));
  EXPECT_DOUBLE_EQ(rec->YMin(), 4.6);
  EXPECT_DOUBLE_EQ(rec->YMax(), 5.4);
}

TEST(DatarecAutomaticRange, EmptyRecordIsZeroToTwentyAndReportsNoChange) {
  auto rec = tdatarec::CreateEmpty(3, -2000, 2000, 3);
  rec->AddSample(At(0, 1));
  rec->SetScaleMode(0);
  // Makes sure that Clear really has a range to move; otherwise the missing change report below
  // would prove nothing.
  ASSERT_NE(rec->YMax(), 20);
  rec->Clear();  // runs UpdateYRange on the empty record
  EXPECT_EQ(rec->YMin(), 0);
  EXPECT_EQ(rec->YMax(), 20);
  EXPECT_EQ(rec->GridStep(), 4);
  EXPECT_FALSE(rec->TakeRangeChanged());
  EXPECT_FALSE(rec->UpdateYRange());
}

// A plain scan, written straight from the rules, to check the tree-backed result bit for bit.
struct Range {
  double yMin, yMax;
  int gridStep;
};
// Takes the grid step from before the change, because a range that no step fits keeps it. The
// record must hold at least one sample.
Range NaiveRange(const tdatarec& rec, int previousGridStep) {
  const int n = rec.Count();
  int first = 0;
  // Finds the last sample at or before the view's start, or sample 0 if there is none. With equal
  // times the later one wins.
  for (int i = 0; i < n; ++i)
    if (rec.RelTime(i) <= rec.ViewStart()) first = i;
  int last = n - 1;
  // Counting down leaves the first sample at or after the view's end, or the last sample if none
  // is that late.
  for (int i = n - 1; i >= 0; --i)
    if (rec.RelTime(i) >= rec.ViewEnd()) last = i;
  double lo = 1000000, hi = -1000000;
  for (int i = first; i <= last; ++i) {
    for (int c = 0; c < rec.ChannelCount(); ++c) {
      const double v = rec.SampleValue(i, c);
      if (!std::isfinite(v) || v == 9999999) continue;  // no field strength
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  for (int k = 0; k < 12; ++k) {
    const double step = GridSteps[k];
    double m = (lo + hi) / 2;
    const double unit = step < 1 ? 0.1 : step < 10 ? 1 : step < 100 ? 10 : step < 1000 ? 100 : 1000;
    // Tenths are made by dividing by 10, since 0.1 has no exact binary form: 0.1 * 3 differs from
    // 3 / 10 in the last bit, and the comparison would notice.
    m = unit < 1 ? std::nearbyint(m * 10) / 10 : unit * std::nearbyint(m / unit);
    // Touching the edge counts as a fit: 1 to 3 mT fits step 0.5 exactly.
    if (m - 2 * step <= lo && m + 2 * step >= hi) return {m - 2 * step, m + 2 * step, k};
  }
  return {lo, hi, previousGridStep};
}

TEST(DatarecAutomaticRange, MatchesPlainScanBitForBitThroughRingWrapAndOddValues) {
  std::mt19937 random(12345);
  const double odd[] = {0.0,
                        -0.0,
                        std::nan(""),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        9999999,
                        -3,
                        1e7};
  auto value = [&] {
    // Half of the picks are odd values, so signed zeros, unreadable readings and no-fit ranges
    // turn up often.
    const int pick = static_cast<int>(random() % 16);
    if (pick < 8) return odd[pick];
    return std::uniform_real_distribution<double>(-3000, 3000)(random);
  };
  for (int channels : {1, 3}) {
    auto rec = AutoRecord(channels);
    double seconds = 0;
    auto check = [&](int previousGridStep) {
      const Range expect = NaiveRange(*rec, previousGridStep);
      ASSERT_TRUE(SameBits(rec->YMin(), expect.yMin)) << rec->YMin() << " vs " << expect.yMin;
      ASSERT_TRUE(SameBits(rec->YMax(), expect.yMax)) << rec->YMax() << " vs " << expect.yMax;
      ASSERT_EQ(rec->GridStep(), expect.gridStep);
    };
    for (int i = 0; i < tdatarec::Capacity + 3000; ++i) {
      if (random() % 3 != 0) seconds += 1;  // repeated times too
      // Must be read just before each change, since that is the step a no-fit range keeps.
      const int before = rec->GridStep();
      // The order in which the three values are drawn is up to the compiler. That does no harm, as
      // the expected range is computed from what the record holds.
      rec->AddSample(At(seconds, value(), value(), value()));
      if (i % 1499 == 0) check(before);
    }
    for (int i = 0; i < 150; ++i) {
      const double span = rec->RelTime(rec->Count() - 1);
      // Reaches a tenth of the span beyond either end, so edges also fall outside the samples or
      // cross each other.
      const double a = std::uniform_real_distribution<double>(-0.1 * span, 1.1 * span)(random);
      const int before = rec->GridStep();
      if (i % 2) {
        rec->SetViewStart(a);
      } else {
        rec->SetViewEnd(a);
      }
      check(before);
    }
  }
}

TEST(DatarecScaleMode, FixedModesIgnoreData) {
  // Each fixed range is four grid steps high: -200 to 200 is 400 mT, so step 100, at index 8.
  struct Case {
    int mode;
    double yMin, yMax;
    int gridStep;
  } cases[] = {{1, -20, 20, 5}, {2, -200, 200, 8}, {3, -2000, 2000, 11},
               {4, 0, 20, 4},   {5, 0, 200, 7},    {6, 0, 2000, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto rec = AutoRecord();
    rec->AddSample(At(0, 7777, -7777, 1));
    rec->SetScaleMode(c.mode);
    EXPECT_EQ(rec->YMin(), c.yMin);
    EXPECT_EQ(rec->YMax(), c.yMax);
    EXPECT_EQ(rec->GridStep(), c.gridStep);
    EXPECT_TRUE(rec->TakeRangeChanged());
    EXPECT_FALSE(rec->TakeRangeChanged());
    // In a fixed mode neither new samples nor view changes move the range.
    rec->AddSample(At(1, 99999));
    rec->SetViewStart(0.5 * kSecond);
    EXPECT_EQ(rec->YMin(), c.yMin);
    EXPECT_FALSE(rec->TakeRangeChanged());
  }
}

// Zero to three channels are accepted; 4 and -1 throw.
TEST(DatarecCreate, LiveDefaultsAndChannelCountLimits) {
  auto rec = tdatarec::CreateEmpty(3, -200, 200, 2);
  EXPECT_EQ(rec->ChannelCount(), 3);
  EXPECT_EQ(rec->Count(), 0);
  EXPECT_EQ(rec->ScaleMode(), 2);
  EXPECT_EQ(rec->YMin(), -200);
  EXPECT_EQ(rec->GridStep(), 8);
  EXPECT_TRUE(rec->FixedTimeScale());
  EXPECT_FALSE(rec->Modified());
  EXPECT_FALSE(rec->TakeRangeChanged());
  auto automatic = AutoRecord();
  EXPECT_EQ(automatic->YMin(), 0);
  EXPECT_EQ(automatic->YMax(), 20);
  EXPECT_EQ(automatic->GridStep(), 4);
  EXPECT_THROW(tdatarec::CreateEmpty(4, 0, 0, 0), SilentAbort);
  EXPECT_THROW(tdatarec::CreateEmpty(-1, 0, 0, 0), SilentAbort);
}

TEST(DatarecSamples, FirstSampleSetsViewEndToZeroAndTimesAreRelative) {
  auto rec = AutoRecord();
  rec->SetViewEnd(5);
  rec->AddSample(At(10, 1, 2, 3));
  EXPECT_EQ(rec->ViewEnd(), 0);
  rec->AddSample(At(12.5, 4, 5, 6));
  EXPECT_EQ(rec->RelTime(0), 0);
  // Must be the same subtraction of rounded date-times; 2.5 * kSecond need not be equal to the
  // last bit.
  EXPECT_EQ(rec->RelTime(1), At(12.5, 0).DateTime - At(10, 0).DateTime);
  EXPECT_EQ(rec->ViewEnd(), rec->RelTime(1));
  EXPECT_EQ(rec->SampleValue(1, 2), 6);
  EXPECT_EQ(rec->Sample(0).Value[1], 2);
}

TEST(DatarecSamples, FullRecordDropsOldestAndViewEndFollows) {
  auto rec = AutoRecord(1);
  for (int i = 0; i < tdatarec::Capacity; ++i) rec->AddSample(At(i, i));
  rec->SetViewStart(10 * kSecond);
  const double viewStart = rec->ViewStart();
  // Overwrites the sample at second 0, so relative times now count from the sample at second 1.
  rec->AddSample(At(tdatarec::Capacity + 5, -1));
  EXPECT_EQ(rec->Count(), tdatarec::Capacity);
  EXPECT_EQ(rec->SampleValue(0, 0), 1);  // former sample 1
  EXPECT_EQ(rec->SampleValue(tdatarec::Capacity - 1, 0), -1);
  EXPECT_EQ(rec->SampleValue(tdatarec::Capacity - 2, 0), tdatarec::Capacity - 1);
  EXPECT_EQ(rec->ViewEnd(), rec->RelTime(tdatarec::Capacity - 1));
  EXPECT_EQ(rec->RelTime(tdatarec::Capacity - 1),
            At(tdatarec::Capacity + 5, 0).DateTime - At(1, 0).DateTime);
  EXPECT_EQ(rec->ViewStart(), viewStart);  // not moved along
  // Clearing a wrapped ring starts over cleanly.
  rec->Clear();
  EXPECT_EQ(rec->Count(), 0);
  // An index past the end of an empty record gives 0, with no stale time left from before the
  // clear.
  EXPECT_EQ(rec->RelTime(123), 0);
  rec->AddSample(At(3, 7));
  EXPECT_EQ(rec->SampleValue(0, 0), 7);
  EXPECT_DOUBLE_EQ(rec->YMin(), 6.6);
}

// Among equal times, the search backward gives the last and the search forward the first, so a
// view edge on a repeated time takes in all its samples. Times beyond either end give the nearest
// end's index.
TEST(DatarecSearch, EqualTimesAndOutOfRangeTimes) {
  auto rec = AutoRecord();
  rec->AddSample(At(0, 0));
  rec->AddSample(At(2, 0));
  rec->AddSample(At(2, 0));
  const double d = rec->RelTime(1);
  EXPECT_EQ(rec->IndexAtOrBefore(d), 2);
  EXPECT_EQ(rec->IndexAtOrAfter(d), 1);
  EXPECT_EQ(rec->IndexAtOrBefore(-1), 0);
  EXPECT_EQ(rec->IndexAtOrBefore(d / 2), 0);
  EXPECT_EQ(rec->IndexAtOrAfter(d / 2), 1);
  EXPECT_EQ(rec->IndexAtOrAfter(d * 1.01), 2);
  EXPECT_EQ(rec->IndexAtOrAfter(0), 0);
  EXPECT_EQ(rec->IndexAtOrAfter(-5), 0);
  auto one = AutoRecord();
  one->AddSample(At(1, 0));
  for (double t : {-1.0, 0.0, 1.0}) {
    EXPECT_EQ(one->IndexAtOrBefore(t), 0);
    EXPECT_EQ(one->IndexAtOrAfter(t), 0);
  }
}

// The view's indexes, kept between calls, follow every change of the samples and of the view:
// appends, a view moved either way, a clear, the ring wrapped at capacity.
TEST(DatarecSearch, ViewIndexesFollowTheSamplesAndTheView) {
  auto rec = AutoRecord();
  const auto expectSearched = [&](const char* step) {
    SCOPED_TRACE(step);
    const std::pair<int, int> searched{rec->IndexAtOrBefore(rec->ViewStart()),
                                       rec->IndexAtOrAfter(rec->ViewEnd())};
    EXPECT_EQ(rec->ViewIndexes(), searched);
  };
  for (int i = 0; i < 5; ++i) rec->AddSample(At(i, i));
  expectSearched("appended");
  rec->SetViewStart(1.5 * kSecond);
  rec->SetViewEnd(2.5 * kSecond);
  expectSearched("view narrowed");
  rec->AddSample(At(5, 0));
  expectSearched("appended past the view");
  rec->SetViewStart(0.2 * kSecond);
  expectSearched("start moved back");
  rec->Clear();
  rec->AddSample(At(9, 0));
  expectSearched("cleared");
  // With the one sample already there, this exceeds capacity by four, so the oldest four are
  // dropped and the ring's start has moved.
  for (int i = 0; i < tdatarec::Capacity + 3; ++i) rec->AddSample(At(10 + i, 0));
  rec->SetViewStart(rec->RelTime(1));
  rec->SetViewEnd(rec->RelTime(4));
  expectSearched("wrapped");
  rec->AddSample(At(10 + tdatarec::Capacity + 3, 0));
  expectSearched("wrapped again, the view now one sample later");
}

TEST(DatarecView, CrossedEdgesExchange) {
  auto rec = AutoRecord();
  // The end must move first: with it still at 0, setting the start to 4 would already exchange the
  // edges.
  rec->SetViewEnd(10);
  rec->SetViewStart(4);
  rec->SetViewStart(15);  // beyond the end: window runs from the old end to the new start
  EXPECT_EQ(rec->ViewStart(), 10);
  EXPECT_EQ(rec->ViewEnd(), 15);
  rec->SetViewEnd(2);  // before the start: window runs from the new end to the old start
  EXPECT_EQ(rec->ViewStart(), 2);
  EXPECT_EQ(rec->ViewEnd(), 10);
}

TEST(DatarecModified, ChangesMarkAndUnchangedValuesDoNot) {
  auto rec = AutoRecord();
  rec->SetViewStart(0);
  rec->SetViewEnd(0);
  rec->SetScaleMode(0);
  // Does not count as a modification, even though it differs from the true that Clear restores
  // below.
  rec->SetFixedTimeScale(false);
  rec->UpdateYRange();
  rec->TakeRangeChanged();
  EXPECT_FALSE(rec->Modified());

  rec->SetViewEnd(1);
  EXPECT_TRUE(rec->Modified());
  rec->Clear();
  EXPECT_FALSE(rec->Modified());
  EXPECT_TRUE(rec->FixedTimeScale());
  EXPECT_EQ(rec->ViewEnd(), 0);
  rec->SetViewStart(-1);
  EXPECT_TRUE(rec->Modified());
  rec->Clear();
  rec->SetScaleMode(5);
  EXPECT_TRUE(rec->Modified());
  EXPECT_EQ(rec->ScaleMode(), 5);
  rec->Clear();
  EXPECT_EQ(rec->ScaleMode(), 5);  // Clear keeps the mode
  rec->AddSample(At(0, 1));
  EXPECT_TRUE(rec->Modified());
}

TEST(DatarecRangeChanged, SetByRangeMovesOnlyAndTakenOnce) {
  auto rec = AutoRecord(1);
  rec->AddSample(At(0, 5));  // 0..20 -> 4.6..5.4
  EXPECT_TRUE(rec->TakeRangeChanged());
  EXPECT_FALSE(rec->TakeRangeChanged());
  rec->AddSample(At(1, 5));  // same range
  EXPECT_FALSE(rec->TakeRangeChanged());
  // The flag is deliberately left unread between these two appends. The 50 widens the range and
  // sets it, then the 5 leaves the range alone and clears it, so a caller that wants every move
  // must ask after each update.
  rec->AddSample(At(2, 50));
  rec->AddSample(At(3, 5));  // range moved and then stayed: the last update decides
  EXPECT_FALSE(rec->TakeRangeChanged());
}

TEST(WholeSeconds, ExamplesAndForeignValuesStayDefined) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double t;
    std::int32_t cut, up;
  } cases[] = {
      {1.5 * kSecond, 1, 2},
      {-1.5 * kSecond, -1, -1},
      {0, 0, 0},
      {1.0, 86400, 86400},
      {std::nan(""), 0, 0},
      {inf, max, max},
      {-inf, min, min},
      {1e300, max, max},
      {-1e300, min, min},
      {(max + 0.5) / 86400.0, max, max},  // no overflow when rounding up at the limit
      {(max - 0.5) / 86400.0, max - 1, max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(WholeSeconds(false, c.t), c.cut);
    EXPECT_EQ(WholeSeconds(true, c.t), c.up);
  }
}

}  // namespace
