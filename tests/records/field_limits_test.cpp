/*
 * Runs tables of limit texts through ParseFieldLimits and sample sequences through
 * ExcursionTracker, and compares the results exactly, apart from the time spent outside. Parsed
 * limits are held in mT whatever unit was typed, and they feed the tracker. Each tracker case
 * calls Take once per sample and then Finish, which hands out the excursions still open. Arrays
 * per channel are indexed by the numeric value of FieldChannel, so they must keep the order x, y,
 * z, magnitude.
 */
#include "records/field_limits.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using enum FieldChannel;
using enum LimitSide;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The excursion cases expect this reading to be passed over just as NaN is: it neither ends a run
// nor adds to its count.
constexpr double Unreadable = 9999999;
constexpr double Start = 45000.5;
// Timestamps count days, so one second is a fraction of a day.
constexpr double Second = 1.0 / 86400;

// An empty side means no limit there, which differs from a limit of 0.
struct Bounds {
  std::optional<double> lower, upper;
};

TEST(FieldLimits, AcceptedFormsGiveTheseLimitsInMilliTesla) {
  const struct {
    const char* text;
    FieldUnit unit;
    Bounds x, y, z, magnitude;
  } cases[] = {
      {"x=-5..5", FieldUnit::MilliTesla, {-5, 5}, {}, {}, {}},
      {"magnitude=..50", FieldUnit::MilliTesla, {}, {}, {}, {std::nullopt, 50}},
      {" x = -5 .. 5 , z=1.5..", FieldUnit::MilliTesla, {-5, 5}, {}, {1.5, std::nullopt}, {}},
      {"y=+1e1..2E1,x=5..5", FieldUnit::MilliTesla, {5, 5}, {10, 20}, {}, {}},
      {"x=-.5..0.07", FieldUnit::MilliTesla, {-0.5, 0.07}, {}, {}, {}},
      // In another unit, kept in mT: 0.7 G is the reading 0.07 mT exactly.
      {"x=-0.7..0.7,magnitude=..500", FieldUnit::Gauss, {-0.07, 0.07}, {}, {}, {std::nullopt, 50}},
      {"z=..70", FieldUnit::MicroTesla, {}, {}, {std::nullopt, 0.07}, {}},
      {"x=..0.795774715459477", FieldUnit::KiloAmperePerMetre, {std::nullopt, 1}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto limits = ParseFieldLimits(c.text, c.unit, error);
    ASSERT_TRUE(limits) << error;
    const Bounds expected[] = {c.x, c.y, c.z, c.magnitude};
    for (FieldChannel channel : FieldChannels) {
      SCOPED_TRACE(FieldChannelName(channel));
      const Bounds& e = expected[static_cast<int>(channel)];
      EXPECT_EQ((*limits)[channel].lower, e.lower);
      EXPECT_EQ((*limits)[channel].upper, e.upper);
    }
  }
}

// Commas split the text before ranges are read, so "x=1,5..2" fails on the item "x=1" and a
// decimal comma can't be used. A range splits at its first "..", which leaves "2..3" as the upper
// limit of "x=1..2..3". In "x=..1e307" the number itself fits a double, but 1e307 T is 1e310 mT,
// beyond the largest double of about 1.8e308.
TEST(FieldLimits, MalformedFormsAreRefusedWithTheReason) {
  const struct {
    const char* text;
    FieldUnit unit;
    const char* reason;
  } cases[] = {
      {"", FieldUnit::MilliTesla, "no limits given"},
      {"  ", FieldUnit::MilliTesla, "no limits given"},
      {"x=1..2,,y=..3", FieldUnit::MilliTesla, "an empty item between commas"},
      {"x=1..2,", FieldUnit::MilliTesla, "an empty item between commas"},
      {"x", FieldUnit::MilliTesla, "\"x\" is not CHANNEL=LOWER..UPPER"},
      {"w=1..2", FieldUnit::MilliTesla,
       "\"w=1..2\": unknown channel \"w\" (use x, y, z or magnitude)"},
      {"X=1..2", FieldUnit::MilliTesla,
       "\"X=1..2\": unknown channel \"X\" (use x, y, z or magnitude)"},
      {"=1..2", FieldUnit::MilliTesla,
       "\"=1..2\": unknown channel \"\" (use x, y, z or magnitude)"},
      {"x=1..2,x=..3", FieldUnit::MilliTesla, "channel x is limited twice"},
      {"x=5", FieldUnit::MilliTesla,
       "\"x=5\": give the limits as LOWER..UPPER, either one may be left out"},
      {"x=..", FieldUnit::MilliTesla, "\"x=..\": give a lower or an upper limit"},
      {"x = .. ", FieldUnit::MilliTesla, "\"x = ..\": give a lower or an upper limit"},
      {"x=a..5", FieldUnit::MilliTesla, "\"x=a..5\": \"a\" is not a number"},
      {"x=1..2..3", FieldUnit::MilliTesla, "\"x=1..2..3\": \"2..3\" is not a number"},
      {"x=++1..2", FieldUnit::MilliTesla, "\"x=++1..2\": \"++1\" is not a number"},
      {"x=1 2..3", FieldUnit::MilliTesla, "\"x=1 2..3\": \"1 2\" is not a number"},
      {"x=1,5..2", FieldUnit::MilliTesla,
       "\"x=1\": give the limits as LOWER..UPPER, either one may be left out"},
      {"x=5..-5", FieldUnit::MilliTesla, "\"x=5..-5\": the lower limit is above the upper one"},
      {"x=nan..5", FieldUnit::MilliTesla, "\"x=nan..5\": \"nan\" is not a finite number"},
      {"x=..inf", FieldUnit::MilliTesla, "\"x=..inf\": \"inf\" is not a finite number"},
      {"x=..1e999", FieldUnit::MilliTesla, "\"x=..1e999\": \"1e999\" is out of range"},
      {"x=..1e307", FieldUnit::Tesla, "\"x=..1e307\": out of range in mT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseFieldLimits(c.text, c.unit, error));
    EXPECT_EQ(error, c.reason);
  }
}

// One channel means X alone, three mean X, Y and Z. Magnitude needs the three axes, so it is
// missing at 1 channel and present at 3. A limit on a channel that the probe has doesn't hide
// another that it lacks: "z=..1,x=..1" at 1 channel gives Z.
TEST(FieldLimits, AProbeLacksTheChannelsBeyondItsAxes) {
  const struct {
    const char* text;
    int channelCount;
    std::optional<FieldChannel> missing;
  } cases[] = {{"x=..1", 1, std::nullopt},
               {"y=..1", 1, Y},
               {"x=..1,magnitude=..1", 1, Magnitude},
               {"z=..1,x=..1", 1, Z},
               {"x=..1,y=..1,z=..1", 3, std::nullopt},
               {"magnitude=..1", 3, std::nullopt},
               {"x=..1", 0, X}};
  for (const auto& c : cases) {
    std::string error;
    const auto limits = ParseFieldLimits(c.text, FieldUnit::MilliTesla, error);
    ASSERT_TRUE(limits) << error;
    EXPECT_EQ(limits->MissingFrom(c.channelCount), c.missing) << c.text << " " << c.channelCount;
  }
}

// An excursion as the table writes it: its channel and side, the indices of its first and last
// sample outside, the samples counted, the extreme, and the index of the sample that ended it
// (-1: still open until Finish).
struct ExpectedExcursion {
  FieldChannel channel;
  LimitSide side;
  int first, last;
  // Can be less than last - first + 1, since unreadable samples inside a run aren't counted: the
  // run from 0 to 3 with two unreadable readings has 2.
  long samples;
  // The value farthest beyond the limit: the largest for Above, the smallest for Below.
  double extreme;
  int endedAt;
};

struct TrackerCase {
  const char* name;
  const char* limits;
  std::vector<TSample> samples;  // one a second
  std::vector<ExpectedExcursion> expected;
};

// The other two axes are 0. The time comes from the sample's index rather than from adding seconds
// up, so rounding doesn't accumulate.
std::vector<TSample> Xs(std::initializer_list<double> xs) {
  std::vector<TSample> samples;
  for (double x : xs)
    samples.push_back({Start + static_cast<double>(samples.size()) * Second, {x, 0, 0}});
  return samples;
}

std::vector<TSample> Xyzs(std::initializer_list<std::array<double, 3>> values) {
  std::vector<TSample> samples;
  for (const auto& v : values)
    samples.push_back({Start + static_cast<double>(samples.size()) * Second, {v[0], v[1], v[2]}});
  return samples;
}

// In the first case 5 touches the limit and is inside, so the run opens at index 6 and takes in 6,
// 7, 8, 6: four samples with extreme 8, closed by Finish. On a change of side one sample does two
// jobs: -5.000000000000001 at index 3 ends the Above run and opens the Below run.
TEST(ExcursionTracker, RunsOutsideTheLimitsAreExcursions) {
  const TrackerCase cases[] = {
      {"crossed on the 7th of 10 samples, outside to the end; the 6th touches the limit",
       "x=-5..5",
       Xs({0, 1, 2, 3, 4, 5, 6, 7, 8, 6}),
       {{X, Above, 6, 9, 4, 8, -1}}},
      {"two separate runs, each ended by the next sample inside",
       "x=-5..5",
       Xs({0, 6, 7, 0, 0, -6, -8, -7, 0, 0}),
       {{X, Above, 1, 2, 2, 7, 3}, {X, Below, 5, 7, 3, -8, 8}}},
      {"touching a limit is inside, the next double beyond it outside; a change of side ends one",
       "x=-5..5",
       Xs({5, -5, 5.000000000000001, -5.000000000000001, 5}),
       {{X, Above, 2, 2, 1, 5.000000000000001, 3}, {X, Below, 3, 3, 1, -5.000000000000001, 4}}},
      {"unreadable readings neither end nor count in an excursion",
       "x=-5..5",
       Xs({6, Unreadable, NaN, 7, 0, NaN, 0, 9, NaN}),
       {{X, Above, 0, 3, 2, 7, 4}, {X, Above, 7, 7, 1, 9, -1}}},
      {"a lower limit alone",
       "x=-1..",
       Xs({-2, 10, -3, -1}),
       {{X, Below, 0, 0, 1, -2, 1}, {X, Below, 2, 2, 1, -3, 3}}},
      {"|B| of 3-4-12 is 13, inside; with an unreadable axis it is unreadable",
       "magnitude=..13",
       Xyzs({{3, 4, 12}, {3, 4, 12.1}, {3, NaN, 12}, {0, 0, -14}, {0, 0, 0}}),
       {{Magnitude, Above, 1, 3, 2, 14, 4}}},
      {"two channels end on their own samples",
       "x=..1,z=..1",
       Xyzs({{2, 0, 2}, {0, 0, 3}, {0, 0, 0}}),
       {{X, Above, 0, 0, 1, 2, 1}, {Z, Above, 0, 1, 2, 3, 2}}},
      {"inside throughout", "x=-5..5,y=..0", Xs({-5, 0, 5}), {}},
  };
  for (const TrackerCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const auto limits = ParseFieldLimits(c.limits, FieldUnit::MilliTesla, error);
    ASSERT_TRUE(limits) << error;
    ExcursionTracker tracker(*limits);
    std::vector<std::pair<Excursion, int>> ended;
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      // Take returns the excursions that this sample ended, so i is the ending sample and not the
      // last one outside.
      for (const Excursion& e : tracker.Take(c.samples[i])) {
        ended.emplace_back(e, static_cast<int>(i));
      }
    }
    // Must come before the totals are compared, because Outside doesn't count an excursion that is
    // still open.
    for (const Excursion& e : tracker.Finish()) ended.emplace_back(e, -1);
    // Ended excursions come in the order of their end; the table lists them that way.
    ASSERT_EQ(ended.size(), c.expected.size());
    // Summed from the table, not from the returned excursions, to check Outside independently.
    ChannelOutside totals[4];
    for (std::size_t k = 0; k < ended.size(); ++k) {
      SCOPED_TRACE(k);
      const auto& [e, at] = ended[k];
      const ExpectedExcursion& x = c.expected[k];
      EXPECT_EQ(e.channel, x.channel);
      EXPECT_EQ(e.side, x.side);
      EXPECT_EQ(e.start, c.samples[x.first].DateTime);
      EXPECT_EQ(e.end, c.samples[x.last].DateTime);
      EXPECT_EQ(e.samples, x.samples);
      EXPECT_EQ(e.extreme, x.extreme);
      EXPECT_EQ(at, x.endedAt);
      ChannelOutside& t = totals[static_cast<int>(x.channel)];
      ++t.excursions;
      t.samples += x.samples;
      // The time runs from the first to the last sample outside: 4 samples at indices 6 to 9 make
      // 3 s, and a single sample makes 0.
      t.days += (x.last - x.first) * Second;
    }
    for (FieldChannel channel : FieldChannels) {
      SCOPED_TRACE(FieldChannelName(channel));
      const ChannelOutside& t = totals[static_cast<int>(channel)];
      EXPECT_EQ(tracker.Outside(channel).excursions, t.excursions);
      EXPECT_EQ(tracker.Outside(channel).samples, t.samples);
      // Compared in seconds with a tolerance: near 45000 days neighbouring doubles lie about 0.6
      // microseconds apart, so the difference of two timestamps isn't exactly a whole number of
      // seconds.
      EXPECT_NEAR(tracker.Outside(channel).days / Second, t.days / Second, 1e-6);
    }
    EXPECT_EQ(tracker.AnyBroken(), !c.expected.empty());
  }
}

// An excursion is broken as soon as it starts, before anything has ended it.
TEST(ExcursionTracker, AnOpenExcursionAlreadyCountsAsBroken) {
  std::string error;
  ExcursionTracker tracker(*ParseFieldLimits("x=..1", FieldUnit::MilliTesla, error));
  EXPECT_TRUE(tracker.Take({Start, {0, 0, 0}}).empty());
  EXPECT_FALSE(tracker.AnyBroken());
  // The sample that opens an excursion returns nothing, since nothing has ended.
  EXPECT_TRUE(tracker.Take({Start + Second, {2, 0, 0}}).empty());
  EXPECT_TRUE(tracker.AnyBroken());
  // The count rises when an excursion ends, so it is still 0 here.
  EXPECT_EQ(tracker.Outside(X).excursions, 0);
}

}  // namespace
