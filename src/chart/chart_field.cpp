#include "chart/chart_field.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

// The samples whose points the chart draws: those in view and the one either side.
struct IndexRange {
  int first = 0;
  int last = -1;
};
IndexRange InView(const tdatarec& rec) {
  if (rec.Count() == 0) return {};
  return {rec.IndexAtOrBefore(rec.ViewStart()), rec.IndexAtOrAfter(rec.ViewEnd())};
}

}  // namespace

int DrawnChannels(const tdatarec& rec, bool magnitude) {
  const int channels = std::clamp(rec.ChannelCount(), 0, 3);
  return magnitude && channels == 3 ? 4 : channels;
}

bool UsesRecordRange(const tdatarec& rec, const ChartOptions& options) {
  return !options.display.Relative() && DrawnChannels(rec, options.magnitude) <= 3;
}

FittedYRange ChartYRange(const tdatarec& rec, const ChartOptions& options) {
  const FittedYRange own{rec.YMin(), rec.YMax(), rec.GridStep()};
  if (UsesRecordRange(rec, options) || rec.ScaleMode() != 0 || rec.Count() == 0) return own;
  constexpr double Inf = std::numeric_limits<double>::infinity();
  double lo = Inf;
  double hi = -Inf;
  const int channels = DrawnChannels(rec, options.magnitude);
  const IndexRange range = InView(rec);
  for (int i = range.first; i <= range.last; ++i) {
    const TSample& sample = rec.Sample(i);
    for (int c = 0; c < channels; ++c) {
      const auto channel = static_cast<FieldChannel>(c);
      const double v = ChannelValue(sample, channel);
      if (!IsReadable(v)) continue;
      const double shown = options.display.reference
                               ? v - (*options.display.reference)[static_cast<std::size_t>(c)]
                               : v;
      lo = std::min(lo, shown);
      hi = std::max(hi, shown);
    }
  }
  return FitYRange(lo, hi, rec.GridStep());
}

std::vector<OutsideStretch> OutsideStretches(const tdatarec& rec, const ChartOptions& options) {
  std::vector<OutsideStretch> stretches;
  FieldLimits limits;
  bool any = false;
  const int channels = DrawnChannels(rec, options.magnitude);
  for (int c = 0; c < channels; ++c) {
    const auto channel = static_cast<FieldChannel>(c);
    limits[channel] = options.display.limits[channel];
    any = any || limits[channel].Set();
  }
  if (!any || rec.Count() == 0) return stretches;
  const double first = rec.Sample(0).DateTime;
  const auto take = [&](std::span<const Excursion> ended) {
    for (const Excursion& e : ended) {
      stretches.push_back({e.channel, e.side, e.start - first, e.end - first});
    }
  };
  ExcursionTracker tracker(limits);
  const IndexRange range = InView(rec);
  for (int i = range.first; i <= range.last; ++i) take(tracker.Take(rec.Sample(i)));
  take(tracker.Finish());
  return stretches;
}
