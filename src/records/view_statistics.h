#pragma once

#include <string>
#include <vector>

#include "core/locale_separators.h"
#include "records/field_units.h"

class tdatarec;
struct FieldDisplay;

// Statistics of a run of a record's samples, per channel and, for three axes, of the magnitude
// sqrt(x² + y² + z²). Pure functions, no widgets.

// Samples First..Last of a record (indices, both included); empty when First > Last.
struct SampleRange {
  int First = 0;
  int Last = -1;
  bool Empty() const { return First > Last; }
};

// The samples whose relative times lie in [from, to] (days); needs times that do not decrease.
SampleRange SamplesBetween(const tdatarec& record, double from, double to);
// Every sample of the record.
SampleRange AllSamples(const tdatarec& record);

struct ChannelStatistics {
  std::string Name;  // "x", "y", "z" or "magnitude"
  int Count = 0;     // values taken
  int LeftOut = 0;   // unreadable readings (9999999), NaN and infinite values, not taken
  // The rest means something only when Count > 0. Times are relative times in days; of equal
  // extremes the earliest counts. Std is the population standard deviation (divided by Count).
  double Min = 0;
  double MinTime = 0;
  double Max = 0;
  double MaxTime = 0;
  double Mean = 0;
  double Std = 0;
  double Rms = 0;
  double PeakToPeak() const { return Max - Min; }
};

// One entry per channel (none for a record without channels), then "magnitude" for three axes;
// a sample whose magnitude cannot be taken (any axis left out) is left out of the magnitude.
std::vector<ChannelStatistics> ComputeStatistics(const tdatarec& record, SampleRange range);

// The table as TAB-separated lines, each ended by "\n": the heading
// "channel count min min_time max max_time mean std rms peak_to_peak left_out", then one line per
// entry. Values in unit, whose name ends the value headings ("min_G") when it is not mT; numbers
// in the shortest text that reads back to the same double, with a full stop; times as
// "hh:mm:ss.zzz". A channel without values leaves its value and time fields empty.
std::string StatisticsTable(const std::vector<ChannelStatistics>& statistics,
                            FieldUnit unit = FieldUnit::MilliTesla);

// The table as people read it: headings with their units ("Min [mT]", "Time of min"), the
// channels as "X", "Y", "Z" and "|B|", each channel's values at the meter's resolution for its
// largest value plus one digit with the locale's decimal separator, times "hh:mm:ss.zzz" with its
// time separator. A channel without values leaves those fields empty. With a display, the values
// are in its unit and, while it is relative, differences from its reference (minimum, maximum,
// mean and RMS of the differences; the spread stays), their headings marked "Δ".
struct ReadableStatistics {
  std::vector<std::string> Headings;
  std::vector<std::vector<std::string>> Rows;
  // TAB-separated lines, each ended by "\n", the headings first.
  std::string Text() const;
};
ReadableStatistics ReadableStatisticsTable(const std::vector<ChannelStatistics>& statistics,
                                           const LocaleSeparators& locale);
ReadableStatistics ReadableStatisticsTable(const std::vector<ChannelStatistics>& statistics,
                                           const LocaleSeparators& locale,
                                           const FieldDisplay& display);
