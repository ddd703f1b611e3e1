#include "chart/chart_trace.h"

void TraceSegments::Clear() {
  segments_.clear();
  open_ = false;
}

void TraceSegments::StartColumn(int x, int y) {
  if (open_) {
    FlushColumn();
    segments_.push_back({x_, last_, x, y});
  }
  open_ = true;
  x_ = x;
  min_ = max_ = last_ = y;
}

const std::vector<PixelSegment>& TraceSegments::Segments() {
  FlushColumn();
  open_ = false;
  return segments_;
}

void TraceSegments::FlushColumn() {
  if (open_ && min_ != max_) segments_.push_back({x_, min_, x_, max_});
}
