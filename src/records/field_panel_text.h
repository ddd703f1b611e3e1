#pragma once

#include <string>
#include <string_view>

#include "records/field_display.h"

// Texts of the status panel's values and of the limits as a user types them. Pure functions.

// The decimals of a meter's value text ("+12,28 mT" has two): the digits after the decimal
// separator.
int TextDecimals(std::string_view text, char decimal);

// The unit as the panel names it: "mT", "µT", "T", "G" or "kA/m".
std::string_view FieldUnitSymbol(FieldUnit unit);

// The decimals in unit that keep the resolution of decimals in mT (kA/m keeps them).
int UnitDecimals(int milliTeslaDecimals, FieldUnit unit);

// A channel's value (mT) as the panel shows it, into out (its capacity is reused): "Δ" while the
// reading is relative, the sign, the value at the meter's resolution (decimals in mT; in µT, T
// and G the decimal point moves, kA/m keeps the decimals of mT), the decimal separator, a blank
// and the unit: "Δ+0,5 mT", "+122,8 G". The value must be readable.
void FormatPanelValue(double milliTesla, int decimals, FieldChannel channel,
                      const FieldDisplay& display, char decimal, std::string& out);

// Limits in the form ParseFieldLimits reads, in unit: "x=-5..5,magnitude=..50"; empty for none.
std::string FieldLimitsText(const FieldLimits& limits, FieldUnit unit);
