#include "chart/chart_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "chart/chart_geometry.h"
#include "records/datarec.h"

namespace {

// Spacing of the value grid lines: the grid step when the range spans four of them.
double ValueGridSpacing(double yMin, double yMax, int gridStep) {
  const double step = GridSteps[static_cast<std::size_t>(
      std::clamp(gridStep, 0, static_cast<int>(GridSteps.size()) - 1))];
  const double tolerance = 1e-9 * std::max({1.0, std::fabs(yMin), std::fabs(yMax)});
  if (std::fabs(yMin + 4 * step - yMax) <= tolerance) return step;
  return (yMax - yMin) / 4;
}

int Decimals(double spacing) {
  if (!std::isfinite(spacing) || std::fabs(spacing) >= 1 || spacing == 0) return 0;
  return std::min(6, static_cast<int>(std::ceil(-std::log10(std::fabs(spacing)) - 1e-9)));
}

}  // namespace

std::string ValueLabelText(double yMin, double yMax, int gridStep, int i, char decimalSeparator) {
  const double spacing = ValueGridSpacing(yMin, yMax, gridStep);
  const double value = yMin + (4 - i) * spacing;
  // to_chars ignores the C locale, so the separator is always ours to choose.
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                    Decimals(spacing));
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
