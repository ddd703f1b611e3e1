/*
 * Picks a run of samples, reduces it to statistics and renders those as text. SamplesBetween or
 * AllSamples gives an inclusive index range, which ComputeStatistics hands to Summarise for each
 * channel and, with three channels, for the magnitude. The entries stay in millitesla;
 * StatisticsTable and ReadableStatisticsTable convert them while writing. An entry whose Count is
 * 0 has no usable values, and both tables test for that before they format any.
 */
#include "records/view_statistics.h"

#include "records/field_panel_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "core/field_magnitude.h"
#include "core/sample.h"
#include "records/datarec.h"
#include "records/field_panel_text.h"
#include "records/value_format.h"

namespace {

// Neumaier's compensated sum: the rounding error of every addition is kept and added at the end,
// so that 21600 values of similar size lose no digits.
class CompensatedSum {
 public:
  void Add(double v) {
    const double t = sum_ + v;
    // Recovers what the addition rounded away, taken from the smaller operand. Adding 1e16, 1 and
    // -1e16 leaves sum_ at 0 and correction_ at 1, so Value gives 1. Compiler options that let
    // floating-point terms be reordered would cancel this term to zero.
    correction_ += std::fabs(sum_) >= std::fabs(v) ? (sum_ - t) + v : (v - t) + sum_;
    sum_ = t;
  }
  double Value() const { return sum_ + correction_; }

 private:
  double sum_ = 0;
  double correction_ = 0;
};

// Two passes over one channel's values: extremes and mean first, then the squared deviations
// from that mean, which stay accurate where a sum of squares minus a squared sum would cancel.
template <typename ValueOf>
ChannelStatistics Summarise(const tdatarec& record, SampleRange range, const char* name,
                            ValueOf valueOf) {
  ChannelStatistics s;
  s.Name = name;
  CompensatedSum sum;
  for (int i = range.First; i <= range.Last; ++i) {
    const double v = valueOf(i);
    if (!IsReadable(v)) {
      ++s.LeftOut;
      continue;
    }
    // The first readable value seeds both extremes, and the strict comparisons keep the earliest
    // time among equals.
    if (s.Count == 0 || v < s.Min) {
      s.Min = v;
      s.MinTime = record.RelTime(i);
    }
    if (s.Count == 0 || v > s.Max) {
      s.Max = v;
      s.MaxTime = record.RelTime(i);
    }
    sum.Add(v);
    ++s.Count;
  }
  // Returns before the divisions by Count; the fields keep their zero defaults.
  if (s.Count == 0) return s;
  s.Mean = sum.Value() / s.Count;
  CompensatedSum squares;
  for (int i = range.First; i <= range.Last; ++i) {
    const double v = valueOf(i);
    // Must be the same test as in the first pass, or the sum would not match Count.
    if (!IsReadable(v)) continue;
    const double d = v - s.Mean;
    squares.Add(d * d);
  }
  // For the values 1 and 3 the mean is 2, the squared deviations sum to 2 and Std is 1; Rms is
  // then the root of 5, the same as from (1 + 9) / 2.
  s.Std = std::sqrt(squares.Value() / s.Count);
  // The mean square is the squared mean plus the variance; hypot takes the root without overflow.
  s.Rms = std::hypot(s.Mean, s.Std);
  return s;
}

void AppendNumber(std::string& out, double v) {
  // The shortest form of a double fits in 32 characters. to_chars writes no terminator, so the end
  // comes from result.ptr.
  std::array<char, 32> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), v);
  out.append(text.data(), result.ptr);
}

}  // namespace

SampleRange SamplesBetween(const tdatarec& record, double from, double to) {
  // Written as a negation so that a NaN bound is refused too.
  if (record.Count() == 0 || !(from <= to)) return {};
  const int first = record.IndexAtOrAfter(from);
  const int last = record.IndexAtOrBefore(to);
  // The searches clamp to the record's ends when no sample qualifies.
  if (record.RelTime(first) < from || record.RelTime(last) > to) return {};
  // When the interval falls between two neighbouring samples, first is one more than last, which
  // is already an empty range.
  return {first, last};
}

SampleRange AllSamples(const tdatarec& record) {
  // A record without samples gives 0..-1, which counts as empty.
  return {0, record.Count() - 1};
}

std::vector<ChannelStatistics> ComputeStatistics(const tdatarec& record, SampleRange range) {
  static constexpr const char* Names[3] = {"x", "y", "z"};
  std::vector<ChannelStatistics> result;
  const int channels = record.ChannelCount();
  // The second bound keeps c inside Names whatever the record reports.
  for (int c = 0; c < channels && c < 3; ++c) {
    result.push_back(
        Summarise(record, range, Names[c], [&](int i) { return record.SampleValue(i, c); }));
  }
  if (channels == 3) {
    // The magnitude is taken per sample and then summarised, so its mean is in general not the
    // magnitude of the channel means.
    result.push_back(Summarise(record, range, "magnitude", [&](int i) {
      return FieldMagnitude(record.SampleValue(i, 0), record.SampleValue(i, 1),
                            record.SampleValue(i, 2));
    }));
  }
  return result;
}

std::string StatisticsTable(const std::vector<ChannelStatistics>& statistics, FieldUnit unit) {
  // Fixed separators keep this table the same under every user locale.
  constexpr LocaleSeparators Relative{'.', ':'};
  const std::string u = unit == FieldUnit::MilliTesla ? "" : "_" + std::string(FieldUnitName(unit));
  std::string out = "channel\tcount\tmin" + u + "\tmin_time\tmax" + u + "\tmax_time\tmean" + u +
                    "\tstd" + u + "\trms" + u + "\tpeak_to_peak" + u + "\tleft_out\n";
  for (const ChannelStatistics& s : statistics) {
    out += s.Name;
    out += '\t';
    out += std::to_string(s.Count);
    if (s.Count == 0) {
      // Eight tabs stand for the eight value and time fields of the other branch; a column added
      // there needs one more here.
      out += "\t\t\t\t\t\t\t\t";
    } else {
      const auto field = [&](double v) {
        out += '\t';
        AppendNumber(out, FromMilliTesla(v, unit));
      };
      field(s.Min);
      out += '\t';
      out += FormatTimeOfDay(s.MinTime, Relative);
      field(s.Max);
      out += '\t';
      out += FormatTimeOfDay(s.MaxTime, Relative);
      field(s.Mean);
      field(s.Std);
      field(s.Rms);
      field(s.PeakToPeak());
    }
    out += '\t';
    out += std::to_string(s.LeftOut);
    out += '\n';
  }
  return out;
}

ReadableStatistics ReadableStatisticsTable(const std::vector<ChannelStatistics>& statistics,
                                           const LocaleSeparators& locale) {
  return ReadableStatisticsTable(statistics, locale, FieldDisplay{});
}

ReadableStatistics ReadableStatisticsTable(const std::vector<ChannelStatistics>& statistics,
                                           const LocaleSeparators& locale,
                                           const FieldDisplay& display) {
  ReadableStatistics table;
  const std::string unit = " [" + std::string(FieldUnitSymbol(display.unit)) + "]";
  // Subtracting a reference moves the extremes, mean and RMS but not the spread, so the deviation
  // and peak to peak headings take the plain unit.
  const std::string shifted = (display.Relative() ? " \u0394" : "") + unit;
  table.Headings = {
      "Channel",     "Count",          "Min" + shifted,    "Time of min",   "Max" + shifted,
      "Time of max", "Mean" + shifted, "Std. dev." + unit, "RMS" + shifted, "Peak to peak" + unit,
      "Left out"};
  for (const ChannelStatistics& s : statistics) {
    std::vector<std::string> row;
    std::string name = s.Name == "magnitude" ? "|B|" : s.Name;
    // The cast matters because toupper is undefined for negative char values; "|B|" passes through
    // unchanged.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    row.push_back(name);
    row.push_back(std::to_string(s.Count));
    if (s.Count == 0) {
      // Pads name and count with empty fields up to the last column, which the count of left-out
      // values fills below.
      row.resize(table.Headings.size() - 1);
    } else {
      // One resolution for the whole row: the range the meter needed for the channel's largest
      // value.
      const int decimals = UnitDecimals(
          MeterDecimals(std::max(std::fabs(s.Min), std::fabs(s.Max))) + 1, display.unit);
      // The decimals come from the stored extremes, before any reference is subtracted: with -250
      // and 3, MeterDecimals gives 0 and one decimal is requested.
      const auto value = [&](double v) {
        return FormatFixed(FromMilliTesla(v, display.unit), decimals, locale);
      };
      double reference = 0;
      if (display.Relative()) {
        // The reference holds x, y, z and the magnitude in this order; a name other than the three
        // axes takes the last place.
        const std::size_t channel = s.Name == "x" ? 0 : s.Name == "y" ? 1 : s.Name == "z" ? 2 : 3;
        reference = (*display.reference)[channel];
      }
      // Kept unrounded because the relative RMS below is computed from it as well.
      const double mean = s.Mean - reference;
      row.push_back(value(s.Min - reference));
      row.push_back(FormatTimeOfDay(s.MinTime, locale));
      row.push_back(value(s.Max - reference));
      row.push_back(FormatTimeOfDay(s.MaxTime, locale));
      row.push_back(value(mean));
      row.push_back(value(s.Std));
      // The mean square of the differences is the variance plus the squared mean difference.
      row.push_back(value(display.Relative() ? std::sqrt(s.Std * s.Std + mean * mean) : s.Rms));
      row.push_back(value(s.PeakToPeak()));
    }
    row.push_back(std::to_string(s.LeftOut));
    table.Rows.push_back(std::move(row));
  }
  return table;
}

std::string ReadableStatistics::Text() const {
  std::string out;
  // Tabs go between fields only, so an empty field still holds its column.
  const auto line = [&out](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) out += '\t';
      out += fields[i];
    }
    out += '\n';
  };
  line(Headings);
  for (const auto& row : Rows) line(row);
  return out;
}
