/*
 * Turns the samples in view into what the chart needs besides the traces: the Y range of the drawn
 * values and the stretches outside their limits. The free functions pass over the whole view at
 * each call, while ChartFieldView keeps running extremes and an excursion tracker between calls.
 * Both paths share the choice of samples, channels and record range, so a change to how one treats
 * a value has to be made in the other too. SetOptions comes before Update, whose results Range and
 * Stretches then return.
 */
#include "chart/chart_field.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace {

// The samples whose points the chart draws: those in view and the one either side.
struct IndexRange {
  int first = 0;
  // With last below first, the loops over an empty record's range run zero times.
  int last = -1;
};
IndexRange InView(const tdatarec& rec) {
  if (rec.Count() == 0) return {};
  const auto [first, last] = rec.ViewIndexes();
  return {first, last};
}

}  // namespace

int DrawnChannels(const tdatarec& rec, bool magnitude) {
  const int channels = std::clamp(rec.ChannelCount(), 0, 3);
  // A two-channel record stays at 2 even with magnitude set.
  return magnitude && channels == 3 ? 4 : channels;
}

bool UsesRecordRange(const tdatarec& rec, const ChartOptions& options) {
  return !options.display.Relative() && DrawnChannels(rec, options.magnitude) <= 3;
}

FittedYRange ChartYRange(const tdatarec& rec, const ChartOptions& options) {
  const FittedYRange own{rec.YMin(), rec.YMax(), rec.GridStep()};
  if (UsesRecordRange(rec, options) || rec.ScaleMode() != 0 || rec.Count() == 0) return own;
  constexpr double Inf = std::numeric_limits<double>::infinity();
  // The inverted start lets the first readable value set both ends; with no readable value the
  // pair reaches FitYRange still inverted.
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
      // For |B| this is a difference of magnitudes: 5 mT against a reference of 3 mT is drawn as
      // 2, whatever the directions.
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
  // The tracker gets the sample as recorded, so a reference shifts the drawn values but not what
  // counts as outside.
  for (int i = range.first; i <= range.last; ++i) take(tracker.Take(rec.Sample(i)));
  take(tracker.Finish());
  return stretches;
}

void ChartFieldView::SetOptions(const ChartOptions& options) {
  if (options == options_) return;
  options_ = options;
  // Without this, an unchanged record would make Update return early with results for the old
  // options.
  valid_ = false;
}

void ChartFieldView::Update(const tdatarec& rec) {
  const Seen seen{rec.SampleEpoch(), rec.Count(), rec.ViewStart(), rec.ViewEnd(),
                  rec.ScaleMode(),   rec.YMin(),  rec.YMax(),      rec.GridStep()};
  if (valid_ && seen == seen_) return;
  const bool sameSamples = valid_ && seen.epoch == seen_.epoch;
  seen_ = seen;
  const IndexRange range = InView(rec);
  // Extremes can grow but not forget a sample. After 10..50, a view of 10..53 takes just 51 to 53,
  // while 12..53 starts over, since sample 10 or 11 may hold an extreme. A change of scale mode
  // alone extends by nothing and keeps the stretches.
  const bool extends = sameSamples && range.first == first_ && range.last >= last_;
  if (!extends) {
    valid_ = true;
    fitted_ = false;
    first_ = range.first;
    last_ = range.first - 1;
    channels_ = DrawnChannels(rec, options_.magnitude);
    FieldLimits limits;
    limited_ = false;
    for (int c = 0; c < channels_; ++c) {
      const auto channel = static_cast<FieldChannel>(c);
      limits[channel] = options_.display.limits[channel];
      limited_ = limited_ || limits[channel].Set();
    }
    constexpr double Inf = std::numeric_limits<double>::infinity();
    lo_ = Inf;
    hi_ = -Inf;
    tracker_ = ExcursionTracker(limits);
    ended_ = 0;
  }
  if (!extends || last_ < range.last) {
    // Drops the open stretches listed last time; those that have ended since come back through
    // Take, which appends directly behind the ended ones.
    stretches_.resize(ended_);
    while (last_ < range.last) Take(rec, ++last_);
    if (limited_ && rec.Count() > 0) {
      // The open ones end with the view, for now: later samples can still extend them.
      const double start = rec.Sample(0).DateTime;
      for (const FieldChannel c : FieldChannels) {
        if (const auto& e = tracker_.Open(c)) {
          stretches_.push_back({e->channel, e->side, e->start - start, e->end - start});
        }
      }
    }
  }
  if (UsesRecordRange(rec, options_) || rec.ScaleMode() != 0 || rec.Count() == 0) {
    range_ = FittedYRange{rec.YMin(), rec.YMax(), rec.GridStep()};
    // range_ no longer holds a fit, so a return to the automatic range must fit again even if the
    // extremes are the same.
    fitted_ = false;
  } else if (!fitted_ || lo_ != fittedLo_ || hi_ != fittedHi_ || rec.GridStep() != fittedStep_) {
    // Most new samples lie inside the extremes so far and leave the fitted range as it was.
    range_ = FitYRange(lo_, hi_, rec.GridStep());
    fittedLo_ = lo_;
    fittedHi_ = hi_;
    fittedStep_ = rec.GridStep();
    fitted_ = true;
  }
}

void ChartFieldView::Take(const tdatarec& rec, int index) {
  const TSample& sample = rec.Sample(index);
  for (int c = 0; c < channels_; ++c) {
    const double v = ChannelValue(sample, static_cast<FieldChannel>(c));
    if (!IsReadable(v)) continue;
    const double shown = options_.display.reference
                             ? v - (*options_.display.reference)[static_cast<std::size_t>(c)]
                             : v;
    lo_ = std::min(lo_, shown);
    hi_ = std::max(hi_, shown);
  }
  if (!limited_) return;
  const double start = rec.Sample(0).DateTime;
  for (const Excursion& e : tracker_.Take(sample)) {
    stretches_.push_back({e.channel, e.side, e.start - start, e.end - start});
    // Counts in step with the push, so that the next resize keeps this stretch.
    ++ended_;
  }
}
