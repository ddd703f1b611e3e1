/*
 * Pins the text that times, dates and numbers take, mostly through tables of an input and its
 * exact output. Times go in as days, so the tests divide seconds by the length of a day. A locale
 * pair holds the decimal separator and the time separator; the full stop before the milliseconds
 * is the same in both. The tables also fix what NaN and infinity give.
 */
#include "records/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double SecondsPerDay = 86400.0;
constexpr LocaleSeparators Dot{'.', ':'};
constexpr LocaleSeparators Comma{',', '.'};

struct TimeCase {
  double seconds;
  const char* colon;   // time separator ':'
  const char* period;  // time separator '.'
};

TEST(FormatTimeOfDay, RoundsToMillisecondsAndShowsTimeOfDay) {
  const TimeCase cases[] = {
      {0, "00:00:00.000", "00.00.00.000"},          {1.25, "00:00:01.250", "00.00.01.250"},
      {3723.5, "01:02:03.500", "01.02.03.500"},     {1.2504, "00:00:01.250", "00.00.01.250"},
      {1.2506, "00:00:01.251", "00.00.01.251"},     {25 * 3600.0, "01:00:00.000", "01.00.00.000"},
      {86399.9996, "00:00:00.000", "00.00.00.000"},  // rounds up into the next day
      {86399.999, "23:59:59.999", "23.59.59.999"},
  };
  for (const TimeCase& c : cases) {
    // The quotient is seldom exact, so the rounding to milliseconds has to absorb its error:
    // 86399.999 s must still end in .999.
    const double days = c.seconds / SecondsPerDay;
    EXPECT_EQ(FormatTimeOfDay(days, Dot), c.colon) << c.seconds;
    EXPECT_EQ(FormatTimeOfDay(days, Comma), c.period) << c.seconds;
  }
}

TEST(FormatDateTime, ShowsTheStoredWallClockDateAndTime) {
  // Day 0 is 30 December 1899. Day 60 is 28 February 1900 and day 61 is 1 March, since 1900 was no
  // leap year. Day 45351 is 29 February 2024.
  const struct {
    double days;
    const char* text;
  } cases[] = {
      {0, "1899-12-30 00:00:00.000"},
      {60, "1900-02-28 00:00:00.000"},
      {61, "1900-03-01 00:00:00.000"},
      {25569, "1970-01-01 00:00:00.000"},
      {45000.5 + 1.25 / SecondsPerDay, "2023-03-15 12:00:01.250"},
      {45351 + 86399.9996 / SecondsPerDay, "2024-03-01 00:00:00.000"},  // rounds into the next day
      {45351.75, "2024-02-29 18:00:00.000"},
      {-693593, "0001-01-01 00:00:00.000"},
      {2958465 + 86399.999 / SecondsPerDay, "9999-12-31 23:59:59.999"},
      // Before 30 Dec 1899 the days count back through the time of day, as the CSV's times do.
      {-1.25, "1899-12-28 18:00:00.000"},
      {-693593 + 0.75, "0001-01-01 18:00:00.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDateTime(c.days, Dot, true), c.text) << c.days;
  }
  // Without milliseconds the seconds are cut off, not rounded: 1.75 s shows as 01.
  EXPECT_EQ(FormatDateTime(45000.5 + 1.75 / SecondsPerDay, Comma, false), "2023-03-15 12.00.01");
  // 2958466 is one day past the end of year 9999 and -693594 one day before the start of year 1;
  // both give an empty text, as do NaN and infinity.
  for (double bad :
       {std::nan(""), std::numeric_limits<double>::infinity(), 2958466.0, -693594.0, 1e300}) {
    EXPECT_EQ(FormatDateTime(bad, Dot, true), "") << bad;
  }
}

// 42187.5 ms goes up to 42188 and 126562.5 ms goes down to 126562, so each lands on its even
// neighbour.
TEST(FormatTimeOfDay, ExactHalfMillisecondGoesToEven) {
  // 1/2048 and 3/2048 of a day are exact doubles of 42187.5 ms and 126562.5 ms.
  EXPECT_EQ(FormatTimeOfDay(1.0 / 2048, Dot), "00:00:42.188");
  EXPECT_EQ(FormatTimeOfDay(3.0 / 2048, Dot), "00:02:06.562");
}

TEST(FormatTimeOfDay, TimesThatAreNoTimeGiveTwelveCharacters) {
  // A negative time loses its sign here, whereas FormatDateTime goes back from day 0.
  EXPECT_EQ(FormatTimeOfDay(-1.25 / SecondsPerDay, Dot), "00:00:01.250");
  EXPECT_EQ(FormatTimeOfDay(std::nan(""), Dot), "00:00:00.000");
  EXPECT_EQ(FormatTimeOfDay(std::numeric_limits<double>::infinity(), Dot), "00:00:00.000");
  EXPECT_EQ(FormatTimeOfDay(1e300, Dot).size(), 12u);
}

TEST(FormatScientific23, FifteenDigitsFourDigitExponent) {
  // A blank stands for the plus sign of a finite number, and negative zero loses its sign. 0.1 +
  // 0.2 is 0.30000000000000004 as a double, which 15 digits round to 0.3. NaN and the infinities
  // are padded with blanks on the left.
  const std::pair<double, const char*> cases[] = {
      {12.34, " 1.23400000000000E+0001"},
      {-0.5, "-5.00000000000000E-0001"},
      {0, " 0.00000000000000E+0000"},
      {-0.0, " 0.00000000000000E+0000"},
      {1999, " 1.99900000000000E+0003"},
      {0.05, " 5.00000000000000E-0002"},
      {9999999, " 9.99999900000000E+0006"},
      {0.1 + 0.2, " 3.00000000000000E-0001"},
      {9.999999999999999, " 1.00000000000000E+0001"},  // rounding carries into the exponent
      {1.23456789012345678e-300, " 1.23456789012346E-0300"},
      {-1.7976931348623157e308, "-1.79769313486232E+0308"},
      {std::nan(""), "                    Nan"},
      {std::numeric_limits<double>::infinity(), "                   +Inf"},
      {-std::numeric_limits<double>::infinity(), "                   -Inf"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(FormatScientific23(value), text) << value;
  }
}

struct GeneralCase {
  double value;
  const char* dot;
  const char* comma;
};

TEST(FormatGeneral, PlainOrScientificWithLocaleSeparator) {
  // Plain notation reaches from 0.0001 up to 15 digits before the separator: 0.00001 becomes 1E-5
  // and 1e15 becomes 1E15, while 999999999999999 stays plain. The locale's separator also goes
  // into a mantissa, as in 2,5E20.
  const GeneralCase cases[] = {
      {12.34, "12.34", "12,34"},
      {1999, "1999", "1999"},
      {-0.5, "-0.5", "-0,5"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {9999999, "9999999", "9999999"},
      {0.0001, "0.0001", "0,0001"},
      {-0.000123, "-0.000123", "-0,000123"},
      {0.00001, "1E-5", "1E-5"},
      {-0.0000125, "-1.25E-5", "-1,25E-5"},
      {2.5e20, "2.5E20", "2,5E20"},
      {999999999999999, "999999999999999", "999999999999999"},
      {1e15, "1E15", "1E15"},
      {0.1 + 0.2, "0.3", "0,3"},
      {123456.7890123456789, "123456.789012346", "123456,789012346"},
      {std::nan(""), "NAN", "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
  };
  for (const GeneralCase& c : cases) {
    EXPECT_EQ(FormatGeneral(c.value, Dot), c.dot) << c.value;
    EXPECT_EQ(FormatGeneral(c.value, Comma), c.comma) << c.value;
  }
}

}  // namespace
