/*
 * Turns positions on the chart's axes into label texts: grid line values, elapsed times, clock
 * times with dates, and limit lines. Value labels first settle the spacing of the lines, which
 * then decides the number of decimals. Clock labels are worked out in whole milliseconds, so that
 * splitting into day and second is exact integer arithmetic. Apart from constant tables no state
 * is kept, and separators are passed in by the caller.
 */
#include "chart/chart_labels.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "chart/chart_geometry.h"
#include "records/datarec.h"

namespace {

// Spacing of the value grid lines: the grid step when the range spans four of them.
double ValueGridSpacing(double yMin, double yMax, int gridStep) {
  const double step = GridSteps[static_cast<std::size_t>(
      std::clamp(gridStep, 0, static_cast<int>(GridSteps.size()) - 1))];
  // The tolerance grows with the range's ends, so rounding errors in large values do not hide a
  // match. A range from -1 to 1 with a step of 0.5 matches, as -1 + 4 * 0.5 is 1.
  const double tolerance = 1e-9 * std::max({1.0, std::fabs(yMin), std::fabs(yMax)});
  if (std::fabs(yMin + 4 * step - yMax) <= tolerance) return step;
  return (yMax - yMin) / 4;
}

int Decimals(double spacing) {
  if (!std::isfinite(spacing) || std::fabs(spacing) >= 1 || spacing == 0) return 0;
  // 0.25 gives one decimal and 0.05 two. The small subtraction keeps a logarithm a hair above a
  // whole number, as 0.1 might give, from adding a decimal.
  return std::min(6, static_cast<int>(std::ceil(-std::log10(std::fabs(spacing)) - 1e-9)));
}

}  // namespace

std::string ValueLabelText(double yMin, double yMax, int gridStep, int i, char decimalSeparator,
                           FieldUnit unit) {
  double spacing = ValueGridSpacing(yMin, yMax, gridStep);
  double value = yMin + (4 - i) * spacing;
  int decimals = Decimals(spacing);
  // Value and spacing are converted separately, and the decimals are counted again from the
  // converted spacing.
  if (unit != FieldUnit::MilliTesla) {
    value = FromMilliTesla(value, unit);
    spacing = std::fabs(FromMilliTesla(spacing, unit));
    decimals = std::min(6, Decimals(spacing) + (unit == FieldUnit::KiloAmperePerMetre ? 2 : 0));
  }
  // to_chars ignores the C locale, so the separator is always ours to choose.
  char buffer[512];
  // The buffer holds even the largest double in fixed notation, about 309 digits, plus sign, point
  // and six decimals.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
  }
  return text;
}

double TimeLabelTime(bool fixedScale, double viewStart, double viewEnd, int plotWidth, int i) {
  if (fixedScale) {
    const double first = WholeSeconds(false, viewStart + 1.0 / 86400000.0);
    // Seven labels over the plot at 4 px/s, each on a whole second.
    const int secondsAfterFirst = (i * plotWidth) / 28;
    return (first + secondsAfterFirst) / SecondsPerDay;
  }
  return viewStart + i * ((viewEnd - viewStart) / 7);
}

std::string FormatTimeLabel(double days, char timeSeparator) {
  constexpr double MsPerDay = 86400000.0;
  // Rounding to milliseconds comes before the seconds are cut off: 59.9996 s shows as 00:01:00,
  // but 59.9994 s as 00:00:59.
  const double ms = std::nearbyint(std::fabs(days) * MsPerDay);
  // Beyond about 2^53 ms the millisecond is lost anyway; NaN and infinity show midnight.
  const auto ofDay =
      std::isfinite(ms) ? static_cast<std::int64_t>(std::fmod(ms, MsPerDay)) : std::int64_t{0};
  const auto seconds = ofDay / 1000;
  const int parts[3] = {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                        static_cast<int>(seconds % 60)};
  std::string text;
  for (int k = 0; k < 3; ++k) {
    if (k > 0) text += timeSeparator;
    text += static_cast<char>('0' + parts[k] / 10);
    text += static_cast<char>('0' + parts[k] % 10);
  }
  return text;
}

namespace {

constexpr std::int64_t MsPerDay = 86400000;
// OLE Automation days of 0001-01-01 and of 9999-12-31.
constexpr double FirstDay = -693593;
constexpr double LastDay = 2958465;

// Rounds towards minus infinity, where plain division rounds towards zero. One millisecond before
// day 0 thus falls on day -1 at 23:59:59, and the time of day never turns negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

ClockLabel ClockLabelAt(std::int64_t ms, char timeSeparator) {
  const std::int64_t day = FloorDiv(ms, MsPerDay);
  const std::int64_t seconds = (ms - day * MsPerDay) / 1000;
  char time[16];
  std::snprintf(time, sizeof time, "%02d%c%02d%c%02d", static_cast<int>(seconds / 3600),
                timeSeparator, static_cast<int>(seconds / 60 % 60), timeSeparator,
                static_cast<int>(seconds % 60));
  using namespace std::chrono;
  // Day 0 is 1899-12-30. Callers check the day first, which keeps the year within four digits.
  const year_month_day date{sys_days{1899y / December / 30} + days{day}};
  char dateText[16];
  std::snprintf(dateText, sizeof dateText, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return {time, dateText};
}

}  // namespace

std::array<ClockLabel, 8> ClockTimeLabels(double firstSample, bool fixedScale, double viewStart,
                                          double viewEnd, int plotWidth, char timeSeparator) {
  std::array<ClockLabel, 8> labels;
  const double start = firstSample + viewStart;
  const double end = firstSample + viewEnd;
  const auto inYears = [](double t) { return t >= FirstDay && t < LastDay + 1; };
  // Also turns away NaN and infinity before llround, which has no usable result for them. The
  // fixed scale does not use viewEnd, so it is not checked there.
  if (!inYears(start) || (!fixedScale && !inYears(end))) return labels;
  const auto startMs = static_cast<std::int64_t>(std::llround(start * MsPerDay));
  // The fixed scale labels whole seconds, a millisecond added as the relative labels do.
  const std::int64_t firstSecond = FloorDiv(startMs + 1, 1000);
  std::string previousDate;
  for (int i = 0; i < 8; ++i) {
    const std::int64_t ms =
        fixedScale
            ? (firstSecond + (i * plotWidth) / 28) * 1000
            : static_cast<std::int64_t>(std::llround((start + i * ((end - start) / 7)) * MsPerDay));
    // Later labels can run past the last day although the start lies within it; those stay empty.
    if (!inYears(static_cast<double>(FloorDiv(ms, MsPerDay)))) continue;
    ClockLabel label = ClockLabelAt(ms, timeSeparator);
    // previousDate starts empty, so the first label filled in keeps its date. Over midnight, only
    // the first label of the new day shows one.
    if (label.date == previousDate) {
      label.date.clear();
    } else {
      previousDate = label.date;
    }
    labels[static_cast<std::size_t>(i)] = label;
  }
  return labels;
}

std::string UnitText(FieldUnit unit) {
  return unit == FieldUnit::MicroTesla ? "\u00b5T" : std::string(FieldUnitName(unit));
}

std::string LimitLabelText(FieldChannel channel, bool upper, double milliTesla, FieldUnit unit,
                           char decimalSeparator) {
  // The order must follow the values of FieldChannel, which index this table.
  static const char* const Names[4] = {"X", "Y", "Z", "|B|"};
  std::string value = FieldValueText(milliTesla, unit);
  for (char& c : value) {
    if (c == '.') c = decimalSeparator;
  }
  return std::string(Names[static_cast<std::size_t>(channel)]) + (upper ? " high " : " low ") +
         value + " " + UnitText(unit);
}
