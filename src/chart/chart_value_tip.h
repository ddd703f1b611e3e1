#pragma once

#include <QString>

#include "chart/chart_field.h"
#include "core/locale_separators.h"

class tdatarec;

// The value under the mouse: the sample nearest to a time and its tooltip text. No widgets.

// Index of the sample nearest to time t (days, relative); the earlier one of two equally near.
// Needs Count >= 1 and times that do not decrease.
int NearestSampleIndex(const tdatarec& rec, double t);

// Rich text of sample i: its relative time "hh:mm:ss.zzz" and its absolute local date-time, each
// channel's value in mT in the channel's trace colour, and for three readable axes the magnitude;
// values at the meter's resolution plus at most one digit. In the display's unit (the digits move
// with the unit's decimal point); while the reading is relative, each value is the difference
// from its reference, named "ΔX" and so on under a "REL" mark.
QString ValueTipText(const tdatarec& rec, int i, const LocaleSeparators& locale,
                     const ChartOptions& options = {});

// A value measured in mT as the display shows it, at the meter's resolution for the measured
// value plus one digit, left out when it is a 0 after the separator; other units shift the
// decimals with their decimal point (G one fewer, µT three fewer, T three more), kA/m keeps those
// of mT.
std::string ShownReadingText(double milliTesla, FieldChannel channel, const FieldDisplay& display,
                             const LocaleSeparators& locale);
