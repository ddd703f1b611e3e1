#include "records/field_panel_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>

int TextDecimals(std::string_view text, char decimal) {
  const auto separator = text.find(decimal);
  if (separator == std::string_view::npos) return 0;
  int digits = 0;
  for (auto i = separator + 1;
       i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    ++digits;
  }
  return digits;
}

std::string_view FieldUnitSymbol(FieldUnit unit) {
  switch (unit) {
    case FieldUnit::MilliTesla:
      return "mT";
    case FieldUnit::MicroTesla:
      return "\u00b5T";
    case FieldUnit::Tesla:
      return "T";
    case FieldUnit::Gauss:
      return "G";
    case FieldUnit::KiloAmperePerMetre:
      return "kA/m";
  }
  return "mT";
}

int UnitDecimals(int decimals, FieldUnit unit) {
  switch (unit) {
    case FieldUnit::MicroTesla:
      return std::max(0, decimals - 3);
    case FieldUnit::Tesla:
      return decimals + 3;
    case FieldUnit::Gauss:
      return std::max(0, decimals - 1);
    case FieldUnit::MilliTesla:
    case FieldUnit::KiloAmperePerMetre:
      break;
  }
  return decimals;
}

void FormatPanelValue(double milliTesla, int decimals, FieldChannel channel,
                      const FieldDisplay& display, char decimal, std::string& out) {
  constexpr double kScales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  decimals = std::clamp(decimals, 0, 9);
  double value = display.Relative()
                     ? milliTesla - (*display.reference)[static_cast<std::size_t>(channel)]
                     : milliTesla;
  // At the reading's resolution first: a difference of two readings is exact to their digits,
  // not 0.17900000000000027.
  const double scale = kScales[decimals];
  value = std::round(value * scale) / scale;
  value = FromMilliTesla(value, display.unit);
  // Room for every digit of the largest double (a remote meter may send one) and 12 decimals.
  char number[400];
  number[0] = std::signbit(value) ? '-' : '+';
  const auto written =
      std::isfinite(value)
          ? std::to_chars(number + 1, std::end(number), std::fabs(value), std::chars_format::fixed,
                          UnitDecimals(decimals, display.unit))
          : std::to_chars_result{std::copy_n(std::isnan(value) ? "nan" : "inf", 3, number + 1),
                                 std::errc()};
  out.clear();
  if (display.Relative()) out += "\u0394";
  for (const char* c = number; c != written.ptr; ++c) out += *c == '.' ? decimal : *c;
  // A value that rounds to zero has no minus sign.
  const auto digit = out.find_first_of("123456789", display.Relative() ? 2 : 0);
  if (digit == std::string::npos) {
    const auto minus = out.find('-');
    if (minus != std::string::npos) out[minus] = '+';
  }
  out += ' ';
  out += FieldUnitSymbol(display.unit);
}

std::string FieldLimitsText(const FieldLimits& limits, FieldUnit unit) {
  std::string text;
  for (FieldChannel channel : FieldChannels) {
    const ChannelLimits& bounds = limits[channel];
    if (!bounds.Set()) continue;
    if (!text.empty()) text += ',';
    text += FieldChannelName(channel);
    text += '=';
    if (bounds.lower) text += FieldValueText(*bounds.lower, unit);
    text += "..";
    if (bounds.upper) text += FieldValueText(*bounds.upper, unit);
  }
  return text;
}
