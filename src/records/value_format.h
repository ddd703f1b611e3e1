#pragma once

#include <string>

#include "core/locale_separators.h"

// Texts that the exports write for times and values. Pure functions of their arguments.

// A relative time in days as "hh:mm:ss.zzz": rounded to the nearest millisecond (ties to even),
// only the time of day (the hours start again at 00 after 24 hours), the locale's time separator
// between hours, minutes and seconds and always a full stop before the milliseconds.
std::string FormatTimeOfDay(double days, const LocaleSeparators& locale);

// A sample's date-time (a local OLE Automation date: days since 30 December 1899 00:00) as
// "yyyy-mm-dd hh:mm:ss" (".zzz" added with milliseconds), rounded to the millisecond, with the
// locale's time separator. The digits are the stored wall-clock time, never moved by a time zone.
// Empty for a value that is not a date of the years 1 .. 9999.
std::string FormatDateTime(double days, const LocaleSeparators& locale, bool milliseconds);

// A value as exactly 23 characters of scientific notation with 15 significant digits, e.g.
// " 1.23400000000000E+0001" (a blank stands for the sign of a value that is not negative). Not a
// number gives "Nan" and infinities "+Inf" / "-Inf", each right-aligned to 23 characters.
std::string FormatScientific23(double value);

// A value rounded to 15 significant digits with trailing zeros dropped, the locale's decimal
// separator only when a fraction remains and no thousands separator: plain notation from 0.0001
// up to 15 integer digits, otherwise scientific ("1E-5", "2.5E20").
std::string FormatGeneral(double value, const LocaleSeparators& locale);

// Decimals of the meter's display for a value: it shows at most 1999 counts, so two decimals up to
// 19.99 mT, one up to 199.9 mT and none above.
int MeterDecimals(double value);

// A value with the given decimals, the locale's decimal separator and no thousands separator; a
// value that rounds to zero has no sign. Not a finite number as FormatGeneral gives it.
std::string FormatFixed(double value, int decimals, const LocaleSeparators& locale);

// A value at the meter's resolution plus one digit, that digit left out when it is 0.
std::string FormatReading(double value, const LocaleSeparators& locale);
