#include "chart/chart_trace.h"

void TraceSegments::Clear() {
  segments_.clear();
  open_ = false;
  joinPending_ = false;
}

void TraceSegments::StartColumn(int x, int y) {
  if (open_) {
    FlushColumn();
    joinPending_ = true;
    join_ = {x_, last_, x, y};
    joinMin_ = min_;
    joinMax_ = max_;
  }
  open_ = true;
  x_ = x;
  min_ = max_ = first_ = last_ = y;
}

const std::vector<PixelSegment>& TraceSegments::Segments() {
  FlushColumn();
  open_ = false;
  return segments_;
}

void TraceSegments::FlushColumn() {
  if (!open_) return;
  if (joinPending_) {
    joinPending_ = false;
    // Both columns draw verticals, each covering the other's end of the join.
    const bool covered = join_.X2 == join_.X1 + 1 && joinMin_ != joinMax_ && min_ != max_ &&
                         first_ >= joinMin_ && first_ <= joinMax_ && join_.Y1 >= min_ &&
                         join_.Y1 <= max_;
    if (!covered) segments_.push_back(join_);
  }
  if (min_ != max_) segments_.push_back({x_, min_, x_, max_});
}
