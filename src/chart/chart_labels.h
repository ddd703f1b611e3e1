#pragma once

#include <string>

// Texts of the chart's value and time labels. Pure functions, no widgets.

// Value of label i (0 = top .. 4 = bottom): YMin + (4 - i) grid steps. The top label shows
// YMin + 4 steps, which is not necessarily YMax.
double ValueLabelValue(double yMin, int gridStep, int i);
// Fixed-point text of a value label: one decimal for the grid steps below 1 mT (indices 0 and
// 1), none otherwise, with the given decimal separator.
std::string FormatValueLabel(double value, int gridStep, char decimalSeparator);

// Time (days) shown by time label i (0 .. 7). Fixed scale: whole seconds from the whole second
// of viewStart on (a millisecond is added first so that a whole-second viewStart stored a hair
// low still shows that second), plotWidth / 28 seconds apart. Fitted scale: the window divided
// in seven.
double TimeLabelTime(bool fixedScale, double viewStart, double viewEnd, int plotWidth, int i);
// "hh:nn:ss" of the time of day in a time in days, with the given time separator. The time is
// rounded to a whole millisecond first; only the fraction of a day counts, and a negative time
// shows its absolute value.
std::string FormatTimeLabel(double days, char timeSeparator);
