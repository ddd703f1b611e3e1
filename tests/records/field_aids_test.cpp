// The panel's pure helpers: max/min hold and the value texts.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "records/field_hold.h"
#include "records/field_panel_text.h"

namespace {

using enum FieldChannel;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// A finite number, so a plain comparison would take it as the highest reading; in the samples
// below it must count as no reading, just as NaN does.
constexpr double Unreadable = 9999999;

TEST(FieldHold, KeepsEachChannelsExtremesWithTheirTimesUntilReset) {
  // An axis is left out on its own: sample 3 loses X but its Y of 9 is still the highest, and
  // sample 5 loses Y but its Z of 50 counts. The magnitude needs all three axes.
  FieldHold hold;
  // |B| of (3, 4, 12) is 13, of (0, 0, -1) is 1, of (-6, 8, 0) is 10.
  const TSample samples[] = {{1, {3, 4, 12}}, {2, {0, 0, -1}},   {3, {Unreadable, 9, 9}},
                             {4, {-6, 8, 0}}, {5, {3, NaN, 50}}, {6, {-6, 0, 0}}};
  // The 3 is the number of axes; with 1, as in the next test, Y, Z and the magnitude are not held.
  for (const TSample& s : samples) hold.Take(s, 3);
  const struct {
    FieldChannel channel;
    double highest, highestTime, lowest, lowestTime;
  } expected[] = {
      {X, 3, 1, -6, 4},  // the equal -6 at 6 keeps the earlier time
      {Y, 9, 3, 0, 2},
      {Z, 50, 5, -1, 2},
      {Magnitude, 13, 1, 1, 2},  // samples 3 and 5 hold an unreadable axis
  };
  for (const auto& e : expected) {
    const auto& got = hold.Of(e.channel);
    SCOPED_TRACE(std::string(FieldChannelName(e.channel)));
    EXPECT_TRUE(got.seen);
    EXPECT_EQ(got.highest, e.highest);
    EXPECT_EQ(got.highestTime, e.highestTime);
    EXPECT_EQ(got.lowest, e.lowest);
    EXPECT_EQ(got.lowestTime, e.lowestTime);
  }
  hold.Reset();
  // |B| of (1, 2, 2) is 3. These values lie inside the old extremes (13 for the magnitude, -6 for
  // X), so anything surviving the reset would show up here.
  hold.Take({7, {1, 2, 2}}, 3);
  EXPECT_EQ(hold.Of(X).highest, 1);
  EXPECT_EQ(hold.Of(X).lowest, 1);
  EXPECT_EQ(hold.Of(Magnitude).highest, 3);
  EXPECT_EQ(hold.Of(Magnitude).highestTime, 7);
}

TEST(FieldHold, OneAxisProbeHoldsOnlyX) {
  FieldHold hold;
  // The zeros in Y and Z only fill the sample. If they were taken, those channels would be marked
  // as seen with a reading of 0.
  hold.Take({1, {2.5, 0, 0}}, 1);
  hold.Take({2, {Unreadable, 0, 0}}, 1);
  EXPECT_TRUE(hold.Of(X).seen);
  EXPECT_EQ(hold.Of(X).highest, 2.5);
  EXPECT_EQ(hold.Of(X).lowest, 2.5);
  for (FieldChannel c : {Y, Z, Magnitude}) EXPECT_FALSE(hold.Of(c).seen);
}

TEST(FieldPanelText, ValuesInTheUnitAtTheMetersResolution) {
  FieldDisplay relative;
  // Zeroed readings in mT, in the order X, Y, Z, magnitude. The magnitude has its own reference:
  // 12 against 13 shows -1,00.
  relative.reference = std::array<double, 4>{2.0, 12.1, -3.5, 13};
  FieldDisplay relativeGauss = relative;
  relativeGauss.unit = FieldUnit::Gauss;
  const auto in = [](FieldUnit unit) {
    FieldDisplay d;
    d.unit = unit;
    return d;
  };
  const struct {
    double value;
    // Decimals of the reading in mT, not of the text: 2 decimals become 1 in gauss, 0 in
    // microtesla and 5 in tesla, and never fall below 0.
    int decimals;
    FieldChannel channel;
    FieldDisplay display;
    const char* text;
  } cases[] = {
      {12.28, 2, X, {}, "+12,28 mT"},
      {-0.5, 1, X, {}, "-0,5 mT"},
      {12.28, 2, X, in(FieldUnit::Gauss), "+122,8 G"},  // 1 mT = 10 G
      {0.07, 2, X, in(FieldUnit::Gauss), "+0,7 G"},
      {150, 0, X, in(FieldUnit::Gauss), "+1500 G"},
      {12.28, 2, X, in(FieldUnit::MicroTesla), "+12280 \u00b5T"},
      {12.28, 2, X, in(FieldUnit::Tesla), "+0,01228 T"},
      {1, 2, X, in(FieldUnit::KiloAmperePerMetre), "+0,80 kA/m"},  // H = B / µ0
      {2.5, 1, X, relative, "\u0394+0,5 mT"},
      {12.279, 3, Y, relative, "\u0394+0,179 mT"},
      {-3.5, 1, Z, relative, "\u0394+0,0 mT"},
      {-3.54, 2, Z, relative, "\u0394-0,04 mT"},
      {12, 2, Magnitude, relative, "\u0394-1,00 mT"},
      {2.5, 1, X, relativeGauss, "\u0394+5 G"},
      {-0.001, 2, X, {}, "+0,00 mT"},
      {-0.004, 2, X, in(FieldUnit::KiloAmperePerMetre), "+0,00 kA/m"},
  };
  std::string out;
  for (const auto& c : cases) {
    // The same string serves every case, so the call must replace its content and not append to
    // it.
    FormatPanelValue(c.value, c.decimals, c.channel, c.display, ',', out);
    EXPECT_EQ(out, c.text) << c.value << " at " << c.decimals;
  }
}

// In every decimal unit and at every resolution, the text has the digits of the value converted
// exactly and written with the unit's decimals: the point moves, nothing is rounded twice.
TEST(FieldPanelText, DecimalUnitsMoveThePointOfTheRoundedReading) {
  // Includes a negative zero, small negatives that round to zero and must lose their sign, and
  // -1999.999, which at 2 decimals carries through to -2000.00.
  const double values[] = {0,     -0.0,   0.004,  -0.004,  0.05,          -0.05,   1,
                           12.28, -12.28, 99.995, 123.456, -1999.999,     65432.1, 0.123456,
                           7e-9,  1e9,    -3e11,  4.5e12,  123456789012.3};
  for (FieldUnit unit :
       {FieldUnit::MilliTesla, FieldUnit::MicroTesla, FieldUnit::Tesla, FieldUnit::Gauss}) {
    FieldDisplay display;
    display.unit = unit;
    for (int decimals = 0; decimals <= 4; ++decimals) {
      for (double value : values) {
        const double scale = std::pow(10.0, decimals);
        // The rounding comes before the conversion, in mT: 12.28 at 1 decimal is 12.3 mT and so
        // 12300 µT, where converting first would give 12280.
        const double shown = FromMilliTesla(std::round(value * scale) / scale, unit);
        char digits[64];
        // The sign is dropped here and put back below, once the digits show whether anything but
        // zero is left.
        char* end = std::to_chars(digits, std::end(digits), std::fabs(shown),
                                  std::chars_format::fixed, UnitDecimals(decimals, unit))
                        .ptr;
        std::string number(digits, end);
        // Judged by the written digits: -0.004 at 2 decimals gives 0.00, which takes a plus
        // although its sign bit is set.
        const bool zero = number.find_first_of("123456789") == std::string::npos;
        const std::string expected = (std::signbit(shown) && !zero ? "-" : "+") + number + " " +
                                     std::string(FieldUnitSymbol(unit));
        std::string out;
        FormatPanelValue(value, decimals, X, display, '.', out);
        EXPECT_EQ(out, expected) << value << " at " << decimals << " in " << FieldUnitSymbol(unit);
      }
    }
  }
}

// A remote meter may send any finite value: all of its 301 digits are written, and nothing else.
TEST(FieldPanelText, AHugeValueIsWrittenWhole) {
  std::string out;
  FormatPanelValue(-1e300, 0, X, {}, '.', out);
  // One sign, 301 digits and the three characters of " mT".
  ASSERT_EQ(out.size(), 1 + 301 + 3U);
  // 1e300 has no exact double, so the digits are those of the nearest one, not a 1 followed by
  // zeros.
  EXPECT_EQ(out.substr(0, 22), "-100000000000000005250");
  EXPECT_EQ(out.substr(out.size() - 8), "40160 mT");
}

TEST(FieldPanelText, DecimalsOfMeterTexts) {
  const struct {
    const char* text;
    int decimals;
  } cases[] = {{"+12,28 mT", 2}, {"-150 mT", 0}, {" 0,5 mT", 1}, {"+1999 mT", 0}, {"", 0}};
  // Only digits after the given separator count; a text without one, even an empty text, has 0
  // decimals.
  for (const auto& c : cases) EXPECT_EQ(TextDecimals(c.text, ','), c.decimals) << c.text;
}

TEST(FieldPanelText, LimitsTextReadsBackToTheSameLimits) {
  const struct {
    const char* text;
    FieldUnit unit;
    const char* inMilliTesla;
  } cases[] = {
      {"x=-5..5,magnitude=..50", FieldUnit::MilliTesla, "x=-5..5,magnitude=..50"},
      {"z=0.7..", FieldUnit::Gauss, "z=0.07.."},
      {"", FieldUnit::MilliTesla, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto limits = ParseFieldLimits(c.text, c.unit, error);
    // Limits without any bound are written as an empty text.
    if (std::string(c.text).empty()) {
      EXPECT_EQ(FieldLimitsText(FieldLimits{}, c.unit), "");
      continue;
    }
    ASSERT_TRUE(limits) << error;
    // Limits are held in mT whatever unit they were typed in: 0.7 G is kept as 0.07 mT and must
    // come back as 0.7 in gauss.
    EXPECT_EQ(FieldLimitsText(*limits, FieldUnit::MilliTesla), c.inMilliTesla);
    EXPECT_EQ(FieldLimitsText(*limits, c.unit), c.text);
  }
}

}  // namespace
