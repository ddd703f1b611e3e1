#include "chart/chart_trace.h"

#include <algorithm>

void TracePolyline::Clear() {
  points_.clear();
  open_ = false;
}

void TracePolyline::Add(int x, int y) {
  if (open_ && x == x_) {
    min_ = std::min(min_, y);
    max_ = std::max(max_, y);
    last_ = y;
    return;
  }
  FlushColumn();
  open_ = true;
  x_ = x;
  first_ = min_ = max_ = last_ = y;
}

const std::vector<PixelPoint>& TracePolyline::Points() {
  FlushColumn();
  return points_;
}

void TracePolyline::FlushColumn() {
  if (!open_) return;
  Emit(x_, first_);
  Emit(x_, min_);
  Emit(x_, max_);
  Emit(x_, last_);
  open_ = false;
}

void TracePolyline::Emit(int x, int y) {
  // A repeated point adds nothing but a zero-length segment.
  if (!points_.empty() && points_.back() == PixelPoint{x, y}) return;
  points_.push_back({x, y});
}
