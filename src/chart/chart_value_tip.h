#pragma once

#include <QString>

#include "core/locale_separators.h"

class tdatarec;

// The value under the mouse: the sample nearest to a time and its tooltip text. No widgets.

// Index of the sample nearest to time t (days, relative); the earlier one of two equally near.
// Needs Count >= 1 and times that do not decrease.
int NearestSampleIndex(const tdatarec& rec, double t);

// Rich text of sample i: its relative time "hh:mm:ss.zzz" and its absolute local date-time, each
// channel's value in mT in the channel's trace colour, and for three readable axes the magnitude;
// values at the meter's resolution plus at most one digit.
QString ValueTipText(const tdatarec& rec, int i, const LocaleSeparators& locale);
