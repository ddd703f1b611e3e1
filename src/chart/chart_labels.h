#pragma once

#include <string>

// Texts of the chart's value and time labels. Pure functions, no widgets.

// Text of value label i (0 = top .. 4 = bottom), the value of the grid line in row i with the
// given decimal separator. The lines lie a grid step apart from YMin up when the range spans four
// steps (the top line is YMin + 4 steps, not necessarily YMax); otherwise (a range no step fits,
// or one read from a file) they divide the range in four, and the labels name those lines. One
// decimal for spacings below 1 mT (grid steps 0.2 and 0.5), more for finer ones, none otherwise.
std::string ValueLabelText(double yMin, double yMax, int gridStep, int i, char decimalSeparator);

// Time (days) shown by time label i (0 .. 7). Fixed scale: whole seconds from the whole second
// of viewStart on (a millisecond is added first so that a whole-second viewStart stored a hair
// low still shows that second), plotWidth / 28 seconds apart. Fitted scale: the window divided
// in seven.
double TimeLabelTime(bool fixedScale, double viewStart, double viewEnd, int plotWidth, int i);
// "hh:nn:ss" of the time of day in a time in days, with the given time separator. The time is
// rounded to a whole millisecond first; only the fraction of a day counts, and a negative time
// shows its absolute value.
std::string FormatTimeLabel(double days, char timeSeparator);
