#include "records/field_panel_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

// Writes n × 10^-places: with that many decimals when places is positive, else with -places
// zeros after n's digits. Returns the end.
char* WriteShifted(std::uint64_t n, int places, char* out) {
  if (places <= 0) {
    out = std::to_chars(out, out + 24, n).ptr;
    return n == 0 ? out : std::fill_n(out, -places, '0');
  }
  // n's digits after zeros, of which as many are kept as leave a digit before the point.
  char digits[48];
  char* const start = std::fill_n(digits, places + 1, '0');
  char* const last = std::to_chars(start, std::end(digits), n).ptr;
  char* const first = last - std::max<std::ptrdiff_t>(last - start, places + 1);
  out = std::copy(first, last - places, out);
  *out++ = '.';
  return std::copy(last - places, last, out);
}

}  // namespace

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
  const double steps = std::round(value * scale);
  // Room for every digit of the largest double (a remote meter may send one) and 12 decimals.
  char number[400];
  number[0] = std::signbit(steps) ? '-' : '+';
  char* const digits = number + 1;
  char* end = nullptr;
  bool zero = false;  // the text's digits are all zeros
  const std::optional<int> shift = DecimalShift(display.unit);
  if (shift && std::fabs(steps) < 1e15) {
    // A whole number of the reading's last decimal, which a decimal unit only moves the point of:
    // its digits are the text, as exact as the conversion and a lot cheaper.
    end = WriteShifted(static_cast<std::uint64_t>(std::fabs(steps)), decimals - *shift, digits);
    zero = steps == 0;
  } else {
    value = FromMilliTesla(steps / scale, display.unit);
    end = std::isfinite(value)
              ? std::to_chars(digits, std::end(number), std::fabs(value), std::chars_format::fixed,
                              UnitDecimals(decimals, display.unit))
                    .ptr
              : std::copy_n(std::isnan(value) ? "nan" : "inf", 3, digits);
    zero = std::none_of(digits, end, [](char c) { return c >= '1' && c <= '9'; });
  }
  // A value that rounds to zero has no minus sign.
  if (zero) number[0] = '+';
  if (decimal != '.') std::replace(digits, end, '.', decimal);
  out.clear();
  if (display.Relative()) out += "\u0394";
  out.append(number, end);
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
