#include "chart/chart_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// a / b rounded up, for b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? (a + b - 1) / b : -(-a / b);
}

using ColumnRun = WideTrace::ColumnRun;

// Adds the rows a..b (either order) of column x, widened by a pixel each way, column by column
// inside [left, right).
void AddWidened(int x, int a, int b, int left, int right, std::vector<ColumnRun>& runs) {
  const int top = std::min(a, b) - 1;
  const int bottom = std::max(a, b) + 1;
  for (int c = std::max(x - 1, left); c <= std::min(x + 1, right - 1); ++c) {
    runs.push_back({c, top, bottom});
  }
}

void WidenSegment(PixelSegment s, int left, int right, std::vector<ColumnRun>& runs) {
  if (s.X1 > s.X2) {
    std::swap(s.X1, s.X2);
    std::swap(s.Y1, s.Y2);
  }
  // A column far off the chart lies a billion columns away: only the columns whose widened
  // pixels reach [left, right) are worked out, in 64 bits.
  const std::int64_t dx = std::int64_t{s.X2} - s.X1;
  const std::int64_t from = std::max<std::int64_t>(0, std::int64_t{left} - 1 - s.X1);
  const std::int64_t to = std::min<std::int64_t>(dx, std::int64_t{right} - s.X1);
  if (from > to) return;
  const std::int64_t rise = std::abs(std::int64_t{s.Y2} - s.Y1);
  const int step = s.Y2 < s.Y1 ? -1 : 1;
  const auto row = [&](std::int64_t along) { return s.Y1 + step * static_cast<int>(along); };
  if (dx == 0) {
    AddWidened(s.X1, s.Y1, s.Y2, left, right, runs);
  } else if (rise <= dx) {
    // Shallow: one row per column, the nearest to the line.
    for (std::int64_t k = from; k <= to; ++k) {
      const int y = row((2 * rise * k + dx) / (2 * dx));
      AddWidened(s.X1 + static_cast<int>(k), y, y, left, right, runs);
    }
  } else {
    // Steep: column k takes the rows whose place along the line rounds to it.
    for (std::int64_t k = from; k <= to; ++k) {
      const std::int64_t first = k == 0 ? 0 : CeilDiv((2 * k - 1) * rise, 2 * dx);
      const std::int64_t last = k == dx ? rise : CeilDiv((2 * k + 1) * rise, 2 * dx) - 1;
      AddWidened(s.X1 + static_cast<int>(k), row(first), row(last), left, right, runs);
    }
  }
}

}  // namespace

void WideTrace::Emit(int x, int top, int bottom) {
  // A column with the rows of the last rectangle, which ends in the column before, widens it.
  const int height = bottom - top + 1;
  if (!rects_.empty()) {
    PixelRect& last = rects_.back();
    if (last.X + last.Width == x && last.Y == top && last.Height == height) {
      ++last.Width;
      return;
    }
  }
  rects_.push_back({x, top, 1, height});
}

const std::vector<PixelRect>& WideTrace::Widen(const std::vector<PixelSegment>& segments, int left,
                                               int right) {
  runs_.clear();
  rects_.clear();
  if (left >= right) return rects_;
  for (const PixelSegment& s : segments) WidenSegment(s, left, right, runs_);
  // A trace's runs in a column nearly always meet one another: they are joined column by column
  // in one pass, and sorted only when two of a column lie apart (a gap in the trace).
  constexpr ColumnRun Empty{0, 1, 0};
  columns_.assign(static_cast<std::size_t>(right - left), Empty);
  bool apart = false;
  for (const ColumnRun& run : runs_) {
    ColumnRun& column = columns_[static_cast<std::size_t>(run.X - left)];
    if (column.Top > column.Bottom) {
      column = run;
    } else if (run.Top > column.Bottom + 1 || run.Bottom < column.Top - 1) {
      apart = true;
      break;
    } else {
      column.Top = std::min(column.Top, run.Top);
      column.Bottom = std::max(column.Bottom, run.Bottom);
    }
  }
  if (!apart) {
    for (const ColumnRun& column : columns_) {
      if (column.Top <= column.Bottom) Emit(column.X, column.Top, column.Bottom);
    }
    return rects_;
  }
  std::sort(runs_.begin(), runs_.end(), [](const ColumnRun& a, const ColumnRun& b) {
    return a.X < b.X || (a.X == b.X && a.Top < b.Top);
  });
  // Overlapping or touching runs of a column become one.
  for (std::size_t i = 0; i < runs_.size();) {
    ColumnRun run = runs_[i++];
    while (i < runs_.size() && runs_[i].X == run.X && runs_[i].Top <= run.Bottom + 1) {
      run.Bottom = std::max(run.Bottom, runs_[i++].Bottom);
    }
    Emit(run.X, run.Top, run.Bottom);
  }
  return rects_;
}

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
