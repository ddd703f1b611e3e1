#pragma once

#include <array>
#include <string>

#include "records/field_limits.h"
#include "records/field_units.h"

// Texts of the chart's value and time labels. Pure functions, no widgets.

// Text of value label i (0 = top .. 4 = bottom), the value of the grid line in row i with the
// given decimal separator. The lines lie a grid step apart from YMin up when the range spans four
// steps (the top line is YMin + 4 steps, not necessarily YMax); otherwise (a range no step fits,
// or one read from a file) they divide the range in four, and the labels name those lines. One
// decimal for spacings below 1 mT (grid steps 0.2 and 0.5), more for finer ones, none otherwise.
// The range is in mT; another unit converts the line's value and counts the decimals of the
// spacing in that unit (kA/m, whose lines fall on no round values, with two more).
std::string ValueLabelText(double yMin, double yMax, int gridStep, int i, char decimalSeparator,
                           FieldUnit unit = FieldUnit::MilliTesla);

// Time (days) shown by time label i (0 .. 7). Fixed scale: whole seconds from the whole second
// of viewStart on (a millisecond is added first so that a whole-second viewStart stored a hair
// low still shows that second), plotWidth / 28 seconds apart. Fitted scale: the window divided
// in seven.
double TimeLabelTime(bool fixedScale, double viewStart, double viewEnd, int plotWidth, int i);
// "hh:nn:ss" of the time of day in a time in days, with the given time separator. The time is
// rounded to a whole millisecond first; only the fraction of a day counts, and a negative time
// shows its absolute value.
std::string FormatTimeLabel(double days, char timeSeparator);

// A time label of the clock-time axis: the time of day "hh:nn:ss", and the date "yyyy-mm-dd"
// where it is to be shown (else empty).
struct ClockLabel {
  std::string time;
  std::string date;
  bool operator==(const ClockLabel&) const = default;
};
// The eight time labels as times of day of the samples: firstSample is the first sample's local
// date-time (OLE Automation days), the view in days relative to it. Fixed scale: whole seconds of
// the clock from the second of the view's start on, plotWidth / 28 seconds apart; fitted scale:
// the window divided in seven, rounded to the millisecond. The date is given at the first label
// and at each label whose date differs from the one before. A time outside the years 1 .. 9999
// gives empty texts.
std::array<ClockLabel, 8> ClockTimeLabels(double firstSample, bool fixedScale, double viewStart,
                                          double viewEnd, int plotWidth, char timeSeparator);

// The text of a limit line: the channel, "high" or "low" and the limit in the unit with the given
// decimal separator, e.g. "X high 5 mT" or "|B| low 0,5 G".
std::string LimitLabelText(FieldChannel channel, bool upper, double milliTesla, FieldUnit unit,
                           char decimalSeparator);
// The unit's name as people read it: "mT", "µT" (UTF-8), "T", "G", "kA/m".
std::string UnitText(FieldUnit unit);
