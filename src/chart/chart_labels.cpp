#include "chart/chart_labels.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "chart/chart_geometry.h"
#include "records/datarec.h"

double ValueLabelValue(double yMin, int gridStep, int i) {
  return yMin + (4 - i) * GridSteps[static_cast<std::size_t>(gridStep)];
}

std::string FormatValueLabel(double value, int gridStep, char decimalSeparator) {
  // to_chars ignores the C locale, so the separator is always ours to choose.
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                    gridStep < 2 ? 1 : 0);
  std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
  for (char& c : text) {
    if (c == '.') c = decimalSeparator;
  }
  return text;
}

double TimeLabelTime(bool fixedScale, double viewStart, double viewEnd, int plotWidth, int i) {
  if (fixedScale) {
    const double first = WholeSeconds(false, viewStart + 1.0 / 86400000.0);
    return (first + (i * plotWidth) / 28) / SecondsPerDay;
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
