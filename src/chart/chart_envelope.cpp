#include "chart/chart_envelope.h"

#include <algorithm>
#include <limits>

#include "chart/chart_field.h"
#include "records/datarec.h"

namespace {

// Smallest index whose sample is drawn in column x or right of it (Count when none is), by
// bisection over the sample times, which do not decrease.
int FirstIndexAtColumn(const tdatarec& rec, const TimeMapping& time, int x) {
  int lo = 0;
  int hi = rec.Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (time.X(rec.RelTime(mid)) < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

}  // namespace

void TraceEnvelope::Update(const tdatarec& rec, const TimeMapping& time, bool magnitude) {
  if (!valid_ || epoch_ != rec.SampleEpoch() || !(time_ == time) || rec.Count() < next_ ||
      magnitude_ != magnitude) {
    Rebuild(rec, time, magnitude);
  }
  Extend(rec);
}

void TraceEnvelope::Rebuild(const tdatarec& rec, const TimeMapping& time, bool magnitude) {
  valid_ = true;
  epoch_ = rec.SampleEpoch();
  time_ = time;
  magnitude_ = magnitude;
  channels_ = DrawnChannels(rec, magnitude);
  for (auto& pieces : pieces_) pieces.clear();
  broken_ = {};
  closed_ = false;
  next_ = std::max(FirstIndexAtColumn(rec, time, time.PlotLeft()) - 1, 0);
}

void TraceEnvelope::Extend(const tdatarec& rec) {
  const int end = time_.PlotLeft() + time_.PlotWidth();
  while (!closed_ && next_ < rec.Count()) {
    const int x = time_.X(rec.RelTime(next_));
    Add(rec, next_, x);
    ++next_;
    closed_ = x >= end;
  }
}

void TraceEnvelope::Add(const tdatarec& rec, int index, int x) {
  for (int c = 0; c < channels_; ++c) {
    const auto k = static_cast<std::size_t>(c);
    const double v = c < 3 ? rec.SampleValue(index, c)
                           : ChannelValue(rec.Sample(index), FieldChannel::Magnitude);
    if (!IsReadable(v)) {
      broken_[k] = true;
      continue;
    }
    std::vector<EnvelopePiece>& pieces = pieces_[k];
    if (!pieces.empty() && !broken_[k] && pieces.back().X == x) {
      EnvelopePiece& run = pieces.back();
      run.Low = std::min(run.Low, v);
      run.High = std::max(run.High, v);
      run.Last = v;
      continue;
    }
    pieces.push_back({x, v, v, v, v, !pieces.empty() && !broken_[k]});
    broken_[k] = false;
  }
}

void TraceEnvelope::Trace(int channel, int left, int right, const ValueMapping& value,
                          TraceSegments& trace, int first, int last) const {
  const std::vector<EnvelopePiece>& pieces = Pieces(channel);
  const auto before = [](const EnvelopePiece& p, int x) { return p.X < x; };
  const auto begin = first == std::numeric_limits<int>::min()
                         ? pieces.begin()
                         : std::lower_bound(pieces.begin(), pieces.end(), first, before);
  const auto end = last == std::numeric_limits<int>::max()
                       ? pieces.end()
                       : std::lower_bound(begin, pieces.end(), last + 1, before);
  const auto inFirst = std::lower_bound(begin, end, left, before);
  const auto inLast = std::lower_bound(inFirst, end, right, before);
  // From the last piece left of the columns to the first one right of them, for the joins that
  // cross their edges.
  const auto from = inFirst == begin ? inFirst : inFirst - 1;
  const auto to = inLast == end ? inLast : inLast + 1;
  trace.Break();
  for (auto p = from; p != to; ++p) {
    if (!p->Joined) trace.Break();
    // The join arrives at the first value; the run then covers its lowest to highest row.
    trace.Add(p->X, value.Y(p->First));
    trace.Add(p->X, value.Y(p->Low));
    trace.Add(p->X, value.Y(p->High));
    trace.Add(p->X, value.Y(p->Last));
  }
}
