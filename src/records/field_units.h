#pragma once

#include <optional>
#include <string>
#include <string_view>

// Units a flux density can be given in. Records and the files that store them keep mT; these
// convert for what a user reads: the CSV and the statistics in another unit, limits typed in it.
// kA/m is the field strength in air, H = B / µ0.
enum class FieldUnit { MilliTesla, MicroTesla, Tesla, Gauss, KiloAmperePerMetre };

// The unit of a name as the command line takes it: "mT", "µT" or "uT", "T", "G", "kA/m", with
// exactly that case ("MT" would be megatesla).
std::optional<FieldUnit> ParseFieldUnit(std::string_view name);
// The names ParseFieldUnit takes, for messages: "mT, µT (or uT), T, G or kA/m".
std::string KnownFieldUnits();
// The unit's name in ASCII, for column names and tables: "mT", "uT", "T", "G" or "kA/m".
std::string_view FieldUnitName(FieldUnit unit);

// A value in mT in the unit, and back. The decimal units (µT, T, G) move the decimal point of the
// value's shortest text, so that 0.07 mT gives 0.7 G, not the 0.7000000000000001 of a
// multiplication, and a limit typed in G meets a reading exactly where the texts meet. kA/m
// (1 mT = 1 / (4π·10⁻⁴) A/m) is rounded to 15 significant digits, far below the meter's
// resolution, so that a value taken there and back stays the same. NaN and infinities stay as
// they are; check that a value is readable before converting it.
double FromMilliTesla(double value, FieldUnit unit);
// The power of ten that a decimal unit is mT times (mT 0, µT 3, T -3, G 1); none for kA/m.
std::optional<int> DecimalShift(FieldUnit unit);
double ToMilliTesla(double value, FieldUnit unit);
// A value in mT converted to the unit, for people: the shortest text that reads back to the same
// double, with a full stop and without an exponent unless the value needs more than 60 characters.
std::string FieldValueText(double value, FieldUnit unit);
