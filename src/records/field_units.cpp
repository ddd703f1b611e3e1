#include "records/field_units.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

namespace {

struct UnitEntry {
  FieldUnit unit;
  std::string_view name;
  // A decimal unit is mT times 10^shift; otherwise mT times factor.
  int shift;
  double factor;
};

// H = B / µ0: 1 mT is 1e-3 T / (4π·10⁻⁷ H/m) = 1 / (4π·10⁻⁴) A/m = 1 / (4π·10⁻¹) kA/m.
constexpr double KiloAmperePerMetrePerMilliTesla = 1 / (4 * std::numbers::pi * 1e-1);

constexpr std::array<UnitEntry, 5> Units = {{
    {FieldUnit::MilliTesla, "mT", 0, 1},
    {FieldUnit::MicroTesla, "uT", 3, 1},
    {FieldUnit::Tesla, "T", -3, 1},
    {FieldUnit::Gauss, "G", 1, 1},
    {FieldUnit::KiloAmperePerMetre, "kA/m", 0, KiloAmperePerMetrePerMilliTesla},
}};

const UnitEntry& EntryOf(FieldUnit unit) {
  return *std::find_if(Units.begin(), Units.end(),
                       [unit](const UnitEntry& e) { return e.unit == unit; });
}

// value × 10^shift, taken from the value's shortest decimal text with its exponent moved.
double ShiftDecimal(double value, int shift) {
  if (shift == 0 || !std::isfinite(value) || value == 0) return value;
  std::array<char, 48> text{};
  char* const last = text.data() + text.size();
  char* const written = std::to_chars(text.data(), last, value, std::chars_format::scientific).ptr;
  char* const e = std::find(text.data(), written, 'e');
  const char* digits = e + 1;
  if (*digits == '+') ++digits;
  int exponent = 0;
  std::from_chars(digits, written, exponent);
  char* const end = std::to_chars(e + 1, last, exponent + shift).ptr;
  double shifted = 0;
  if (std::from_chars(text.data(), end, shifted, std::chars_format::scientific).ec != std::errc()) {
    // Beyond the range of a double: what the multiplication gives, an infinity or a zero.
    return value * std::pow(10.0, shift);
  }
  return shifted;
}

double RoundTo15Digits(double value) {
  if (!std::isfinite(value)) return value;
  std::array<char, 48> text{};
  char* const end = std::to_chars(text.data(), text.data() + text.size(), value,
                                  std::chars_format::scientific, 14)
                        .ptr;
  double rounded = value;
  std::from_chars(text.data(), end, rounded, std::chars_format::scientific);
  return rounded;
}

}  // namespace

std::optional<FieldUnit> ParseFieldUnit(std::string_view name) {
  if (name == "µT") return FieldUnit::MicroTesla;
  for (const UnitEntry& e : Units) {
    if (e.name == name) return e.unit;
  }
  return std::nullopt;
}

std::string KnownFieldUnits() {
  return "mT, µT (or uT), T, G or kA/m";
}

std::string_view FieldUnitName(FieldUnit unit) {
  return EntryOf(unit).name;
}

double FromMilliTesla(double value, FieldUnit unit) {
  const UnitEntry& e = EntryOf(unit);
  if (e.factor != 1) return RoundTo15Digits(value * e.factor);
  return ShiftDecimal(value, e.shift);
}

std::optional<int> DecimalShift(FieldUnit unit) {
  const UnitEntry& e = EntryOf(unit);
  if (e.factor != 1) return std::nullopt;
  return e.shift;
}

double ToMilliTesla(double value, FieldUnit unit) {
  const UnitEntry& e = EntryOf(unit);
  if (e.factor != 1) return RoundTo15Digits(value / e.factor);
  return ShiftDecimal(value, -e.shift);
}

std::string FieldValueText(double value, FieldUnit unit) {
  const double converted = FromMilliTesla(value, unit);
  std::array<char, 64> text{};
  char* const last = text.data() + text.size();
  // Plain digits read best ("-100000", not "-1e+05"); a value too long for them keeps the exponent.
  auto written = std::to_chars(text.data(), last, converted, std::chars_format::fixed);
  if (written.ec != std::errc()) written = std::to_chars(text.data(), last, converted);
  return std::string(text.data(), written.ptr);
}
