#include "records/field_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/field_display.h"

namespace {

using enum FieldUnit;

TEST(FieldUnits, NamesAreTakenWithTheirExactCase) {
  const struct {
    const char* text;
    std::optional<FieldUnit> unit;
  } cases[] = {{"mT", MilliTesla},    {"µT", MicroTesla},     {"uT", MicroTesla},
               {"T", Tesla},          {"G", Gauss},           {"kA/m", KiloAmperePerMetre},
               {"MT", std::nullopt},  {"mt", std::nullopt},   {"g", std::nullopt},
               {"UT", std::nullopt},  {"kA/M", std::nullopt}, {"gauss", std::nullopt},
               {" mT", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseFieldUnit(c.text), c.unit) << c.text;
  for (const char* name : {"mT", "uT", "T", "G", "kA/m"}) {
    EXPECT_EQ(FieldUnitName(*ParseFieldUnit(name)), name);
  }
}

// 1 mT = 1000 µT = 0.001 T = 10 G = 1/(4π·10⁻¹) kA/m, the kA/m figures worked out to 15 digits
// apart from the program. The decimal units give the value its text would have: 0.07 mT is the
// double nearest to 0.7 G, not 0.07 * 10.
TEST(FieldUnits, ConversionsGiveTheValueOfTheTextInTheOtherUnit) {
  const struct {
    double mT;
    FieldUnit unit;
    double value;
    const char* text;
  } cases[] = {
      {12.34, MilliTesla, 12.34, "12.34"},
      {0.1 + 0.2, MilliTesla, 0.30000000000000004, "0.30000000000000004"},
      {12.34, MicroTesla, 12340, "12340"},
      {1.005, MicroTesla, 1005, "1005"},
      {-0.07, MicroTesla, -70, "-70"},
      {12.34, Tesla, 0.01234, "0.01234"},
      {19.99, Tesla, 0.01999, "0.01999"},
      {123.4, Tesla, 0.1234, "0.1234"},
      {-0.07, Tesla, -0.00007, "-0.00007"},
      {1999, Tesla, 1.999, "1.999"},
      {0.07, Gauss, 0.7, "0.7"},
      {19.99, Gauss, 199.9, "199.9"},
      {-0.57, Gauss, -5.7, "-5.7"},
      {-12.34, Gauss, -123.4, "-123.4"},
      {0, Gauss, 0, "0"},
      {1, KiloAmperePerMetre, 0.795774715459477, "0.795774715459477"},
      {13, KiloAmperePerMetre, 10.3450713009732, "10.3450713009732"},
      {12.34, KiloAmperePerMetre, 9.81985998876994, "9.81985998876994"},
      {-0.07, KiloAmperePerMetre, -0.0557042300821634, "-0.0557042300821634"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mT << " mT in " << FieldUnitName(c.unit));
    EXPECT_EQ(FromMilliTesla(c.mT, c.unit), c.value);
    EXPECT_EQ(FieldValueText(c.mT, c.unit), c.text);
    // And back: a limit typed in the unit meets the reading it was read from.
    EXPECT_EQ(ToMilliTesla(c.value, c.unit), c.mT);
  }
  for (FieldUnit unit : {MilliTesla, MicroTesla, Tesla, Gauss, KiloAmperePerMetre}) {
    EXPECT_TRUE(std::isnan(FromMilliTesla(std::numeric_limits<double>::quiet_NaN(), unit)));
    EXPECT_EQ(FromMilliTesla(-std::numeric_limits<double>::infinity(), unit),
              -std::numeric_limits<double>::infinity());
  }
  EXPECT_EQ(FieldValueText(-10000, Gauss), "-100000");
  EXPECT_EQ(FieldValueText(1e300, MilliTesla), "1e+300");
  // Beyond a double's range the conversion overflows as a multiplication would.
  EXPECT_EQ(FromMilliTesla(1e307, MicroTesla), std::numeric_limits<double>::infinity());
}

// What the window shows: the difference from the zeroed reading of the same channel, in the unit.
TEST(FieldDisplay, ShowsTheDifferenceFromTheReferenceInTheUnit) {
  FieldDisplay display;
  EXPECT_EQ(display.Shown(3.5, FieldChannel::Y), 3.5);
  display.unit = Gauss;
  EXPECT_EQ(display.Shown(3.5, FieldChannel::Y), 35);
  display.reference = std::array<double, 4>{1, 2, 3, 13};
  EXPECT_TRUE(display.Relative());
  EXPECT_EQ(display.Shown(3.5, FieldChannel::X), 25);
  EXPECT_EQ(display.Shown(3.5, FieldChannel::Y), 15);
  EXPECT_EQ(display.Shown(12, FieldChannel::Magnitude), -10);
  display.unit = MilliTesla;
  EXPECT_EQ(display.Shown(-1, FieldChannel::Z), -4);
}

}  // namespace
