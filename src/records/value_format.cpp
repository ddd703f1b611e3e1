/*
 * Turns day counts and doubles into text. FormatDateTime works out the calendar date itself and
 * leaves the clock part to FormatTimeOfDay. FormatScientific23 and FormatGeneral lay out the
 * digits that ToDecimal15 extracts, after they have dealt with zero, NaN and infinities, which it
 * cannot take. FormatReading puts MeterDecimals and FormatFixed together.
 */
#include "records/value_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr double MsPerDay = 86400000.0;

// Needs n in 0..99; 7 gives "07".
void AppendTwoDigits(std::string& out, int n) {
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
}

// The decimal digits of |value| rounded to 15 significant digits, and the power of ten of the
// first digit: value = d.dddddddddddddd x 10^exponent. Needs a finite, non-zero value.
struct Decimal15 {
  // Not terminated, so users must pass the length along.
  char digits[15];
  int exponent;
};

Decimal15 ToDecimal15(double value) {
  // "%.14e" rounds correctly to 15 significant digits: "d.dddddddddddddde+XX".
  char buf[40];
  // Dropping the sign fixes the positions: first digit at 0, the other 14 from 2, the exponent
  // with its sign from 17.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  Decimal15 d{};
  d.digits[0] = buf[0];
  for (int i = 0; i < 14; ++i) d.digits[i + 1] = buf[2 + i];
  d.exponent = std::atoi(buf + 17);
  return d;
}

}  // namespace

std::string FormatTimeOfDay(double days, const LocaleSeparators& locale) {
  // A damaged file can carry any date-time; what cannot be a time shows as midnight. A negative
  // time (the clock set back while recording) shows the time of its absolute value, as the chart's
  // time labels do.
  double ms = std::isfinite(days) ? std::nearbyint(std::fabs(days) * MsPerDay) : 0.0;
  // A huge finite day count can overflow in the multiplication, and fmod of infinity would give
  // NaN.
  if (!std::isfinite(ms)) ms = 0.0;
  // Wrapping comes after rounding, so 0.999999999 days, which rounds to 86400000 ms, shows as
  // 00:00:00.000 and not as hour 24.
  ms = std::fmod(ms, MsPerDay);
  const long total = static_cast<long>(ms);
  std::string out;
  out.reserve(12);
  // A total of 45296789 gives 12, 34, 56 and 789.
  AppendTwoDigits(out, static_cast<int>(total / 3600000));
  out += locale.Time;
  AppendTwoDigits(out, static_cast<int>(total / 60000 % 60));
  out += locale.Time;
  AppendTwoDigits(out, static_cast<int>(total / 1000 % 60));
  out += '.';
  const int milli = static_cast<int>(total % 1000);
  out += static_cast<char>('0' + milli / 100);
  AppendTwoDigits(out, milli % 100);
  return out;
}

std::string FormatDateTime(double days, const LocaleSeparators& locale, bool milliseconds) {
  // 0001-01-01 and 9999-12-31 are days -693593 and 2958465.
  if (!std::isfinite(days) || days < -693593.0 || days >= 2958466.0) return {};
  // Rounding before the split lets a time just short of midnight carry into the next date. The
  // range check above keeps the product well inside 64 bits.
  const auto ms = static_cast<std::int64_t>(std::nearbyint(days * MsPerDay));
  const auto msPerDay = static_cast<std::int64_t>(MsPerDay);
  std::int64_t day = ms / msPerDay;
  std::int64_t ofDay = ms % msPerDay;
  // Integer division truncates towards zero, so days before the epoch need a borrow: -0.25 gives
  // day 0 and -21600000 ms, which becomes day -1 at 18:00.
  if (ofDay < 0) {
    ofDay += msPerDay;
    --day;
  }
  // Rounding can carry the last half millisecond of year 9999 into the next year.
  if (day > 2958465) return {};
  // Civil date of a day count (days since 1 March of year 0, in 400-year eras).
  const std::int64_t z = day - 25569 + 719468;  // 25569: 30 Dec 1899 to 1 Jan 1970
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Day 25569 has z 719468, era 4 and doe 135080; then yoe is 369, doy 306 and mp 10, which gives
  // 1970-01-01.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t dayOfMonth = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(dayOfMonth));
  std::string out = date + FormatTimeOfDay(static_cast<double>(ofDay) / MsPerDay, locale);
  // Cuts ".zzz" off without rounding the seconds up.
  if (!milliseconds) out.resize(out.size() - 4);
  return out;
}

std::string FormatScientific23(double value) {
  constexpr std::size_t Width = 23;
  if (std::isnan(value)) return std::string(Width - 3, ' ') + "Nan";
  if (std::isinf(value)) return std::string(Width - 4, ' ') + (value > 0 ? "+Inf" : "-Inf");
  std::string out;
  out.reserve(Width);
  out += value < 0 ? '-' : ' ';
  // Negative zero also lands here and gets the blank sign.
  if (value == 0) {
    out += "0.00000000000000E+0000";
    return out;
  }
  const Decimal15 d = ToDecimal15(value);
  out += d.digits[0];
  out += '.';
  out.append(d.digits + 1, 14);
  out += 'E';
  out += d.exponent < 0 ? '-' : '+';
  char exp[16];
  // A double's decimal exponent has at most three digits, so four places keep the width at 23.
  std::snprintf(exp, sizeof exp, "%04d", std::abs(d.exponent));
  out += exp;
  return out;
}

std::string FormatGeneral(double value, const LocaleSeparators& locale) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  const Decimal15 d = ToDecimal15(value);
  std::string_view digits(d.digits, 15);
  // The first digit is not zero, so at least one digit remains.
  digits = digits.substr(0, digits.find_last_not_of('0') + 1);
  std::string out;
  if (value < 0) out += '-';
  // Digits "5" with exponent -2 give 0.05, "15" with 3 give 1500, and "125" with 1 give 12.5.
  if (d.exponent >= -4 && d.exponent <= 14) {
    if (d.exponent < 0) {
      out += '0';
      out += locale.Decimal;
      out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
      out += digits;
    } else {
      const std::size_t whole = static_cast<std::size_t>(d.exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
      } else {
        out += digits.substr(0, whole);
        out += locale.Decimal;
        out += digits.substr(whole);
      }
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += locale.Decimal;
    out += digits.substr(1);
  }
  out += 'E';
  out += std::to_string(d.exponent);
  return out;
}

int MeterDecimals(double value) {
  const double magnitude = std::fabs(value);
  // The limits lie where rounding would overrun the display: 19.995 at two decimals would need
  // 2000 counts.
  return magnitude < 19.995 ? 2 : magnitude < 199.95 ? 1 : 0;
}

std::string FormatFixed(double value, int decimals, const LocaleSeparators& locale) {
  if (!std::isfinite(value)) return FormatGeneral(value, locale);
  // The largest double has 309 digits before the point, which leaves ample room for a few
  // decimals.
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Only zeros left means the value rounded to zero: -0.001 at two decimals becomes "0.00". This
  // runs before the point is replaced, because the test looks for '.'.
  if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
  if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = locale.Decimal;
  return text;
}

std::string FormatReading(double value, const LocaleSeparators& locale) {
  const int decimals = MeterDecimals(value);
  std::string text = FormatFixed(value, decimals + 1, locale);
  if (std::isfinite(value) && text.back() == '0') {
    // 12.34 is formatted as "12.340" and loses one character; 250 is formatted as "250.0" and
    // loses two.
    text.pop_back();
    if (decimals == 0) text.pop_back();  // the separator
  }
  return text;
}
