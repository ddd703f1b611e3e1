#include "chart/chart_trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// a / b rounded up, for b > 0.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? (a + b - 1) / b : -(-a / b);
}

using ColumnRun = WideTrace::ColumnRun;

// The rows a..b (either order) that segment s, of more than two columns (X1 < X2), takes in
// column x, for the columns in [first, last] (counted from X1), appended to out. Rare in a live
// trace, and kept apart from the common cases, which stay small.
[[gnu::noinline]] void LongSegmentColumns(const PixelSegment& s, std::int64_t first,
                                          std::int64_t last, std::vector<ColumnRun>& out) {
  const std::int64_t dx = std::int64_t{s.X2} - s.X1;
  const std::int64_t rise = std::abs(std::int64_t{s.Y2} - s.Y1);
  const int step = s.Y2 < s.Y1 ? -1 : 1;
  const auto row = [&](std::int64_t along) { return s.Y1 + step * static_cast<int>(along); };
  if (rise <= dx) {
    // Shallow: one row per column, the nearest to the line.
    for (std::int64_t k = first; k <= last; ++k) {
      const int y = row((2 * rise * k + dx) / (2 * dx));
      out.push_back({s.X1 + static_cast<int>(k), y, y});
    }
  } else {
    // Steep: column k takes the rows whose place along the line rounds to it.
    for (std::int64_t k = first; k <= last; ++k) {
      const std::int64_t a = k == 0 ? 0 : CeilDiv((2 * k - 1) * rise, 2 * dx);
      const std::int64_t b = k == dx ? rise : CeilDiv((2 * k + 1) * rise, 2 * dx) - 1;
      out.push_back({s.X1 + static_cast<int>(k), row(a), row(b)});
    }
  }
}

// Calls rows(x, a, b) with the rows a..b (either order) that segment s takes in column x, for the
// columns in [from, to] it reaches; spare holds the columns of the rare longer segments.
template <typename Rows>
void ForEachColumn(PixelSegment s, int from, int to, std::vector<ColumnRun>& spare, Rows&& rows) {
  if (s.X1 > s.X2) {
    std::swap(s.X1, s.X2);
    std::swap(s.Y1, s.Y2);
  }
  // A column far off the chart lies a billion columns away: only the columns in [from, to] are
  // worked out, in 64 bits.
  const std::int64_t dx = std::int64_t{s.X2} - s.X1;
  const std::int64_t first = std::max<std::int64_t>(0, std::int64_t{from} - s.X1);
  const std::int64_t last = std::min<std::int64_t>(dx, std::int64_t{to} - s.X1);
  if (first > last) return;
  if (dx == 0) {
    rows(s.X1, s.Y1, s.Y2);
  } else if (dx == 1) {
    // A join between neighbouring columns, the most common of all: each column takes its half of
    // the rows, the first the smaller one.
    const std::int64_t rise = std::abs(std::int64_t{s.Y2} - s.Y1);
    const std::int64_t half = (rise + 1) / 2;
    const int step = s.Y2 < s.Y1 ? -1 : 1;
    const auto row = [&](std::int64_t along) { return s.Y1 + step * static_cast<int>(along); };
    if (first == 0) rows(s.X1, s.Y1, row(std::max<std::int64_t>(half - 1, 0)));
    if (last == 1) rows(s.X2, row(std::min(half, rise)), s.Y2);
  } else {
    spare.clear();
    LongSegmentColumns(s, first, last, spare);
    for (const ColumnRun& run : spare) rows(run.X, run.Top, run.Bottom);
  }
}

// Whether the rows a, widened by a pixel up and down, and those of b leave a row between them.
bool WidenedApart(const ColumnRun& a, const ColumnRun& b) {
  return std::int64_t{b.Top} > std::int64_t{a.Bottom} + 3 ||
         std::int64_t{a.Top} > std::int64_t{b.Bottom} + 3;
}

constexpr ColumnRun kEmpty{0, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};

bool IsEmpty(const ColumnRun& run) {
  return run.Top > run.Bottom;
}

}  // namespace

const std::vector<PixelRect>& WideTrace::Widen(const std::vector<PixelSegment>& segments, int left,
                                               int right) {
  rects_.clear();
  if (left >= right) return rects_;
  // A trace's rows in a column nearly always meet, and meet those of the columns beside it: then
  // a column's widened pixels are one run, from the lowest to the highest row of it and its two
  // neighbours, widened. The rows are gathered per column for [left - 1, right]; whether they
  // meet is checked as they come.
  const std::size_t columns = static_cast<std::size_t>(right - left) + 2;
  if (hulls_.size() < columns) hulls_.resize(columns);
  ColumnRun* const hulls = hulls_.data();
  std::fill_n(hulls, columns, kEmpty);
  bool apart = false;
  const auto take = [&](int x, int a, int b) {
    ColumnRun& hull = hulls[x - (left - 1)];
    const ColumnRun run{x, std::min(a, b), std::max(a, b)};
    apart = apart || (!IsEmpty(hull) && WidenedApart(hull, run));
    hull.Top = std::min(hull.Top, run.Top);
    hull.Bottom = std::max(hull.Bottom, run.Bottom);
  };
  for (const PixelSegment& s : segments) {
    // Most segments are a column's own rows.
    if (s.X1 == s.X2) {
      if (s.X1 >= left - 1 && s.X1 <= right) take(s.X1, s.Y1, s.Y2);
      continue;
    }
    ForEachColumn(s, left - 1, right, spare_, take);
  }
  // Rows beside rows they do not meet, or two columns with rows on either side of one without.
  for (std::size_t k = 0; k + 1 < columns && !apart; ++k) {
    if (IsEmpty(hulls[k])) continue;
    apart = IsEmpty(hulls[k + 1]) ? k + 2 < columns && !IsEmpty(hulls[k + 2])
                                  : WidenedApart(hulls[k], hulls[k + 1]);
  }
  if (apart) return WidenApart(segments, left, right);
  for (std::size_t k = 1; k + 1 < columns; ++k) {
    const int top = std::min({hulls[k - 1].Top, hulls[k].Top, hulls[k + 1].Top});
    const int bottom = std::max({hulls[k - 1].Bottom, hulls[k].Bottom, hulls[k + 1].Bottom});
    if (top <= bottom) {
      rects_.push_back({left + static_cast<int>(k) - 1, top - 1, 1, bottom - top + 3});
    }
  }
  return rects_;
}

const std::vector<PixelRect>& WideTrace::WidenApart(const std::vector<PixelSegment>& segments,
                                                    int left, int right) {
  // Each column's widened runs, sorted; those that overlap or touch become one.
  runs_.clear();
  for (const PixelSegment& s : segments) {
    ForEachColumn(s, left - 1, right, spare_, [&](int x, int a, int b) {
      const int top = std::min(a, b) - 1;
      const int bottom = std::max(a, b) + 1;
      for (int c = std::max(x - 1, left); c <= std::min(x + 1, right - 1); ++c) {
        runs_.push_back({c, top, bottom});
      }
    });
  }
  std::sort(runs_.begin(), runs_.end(), [](const ColumnRun& a, const ColumnRun& b) {
    return a.X < b.X || (a.X == b.X && a.Top < b.Top);
  });
  for (std::size_t i = 0; i < runs_.size();) {
    ColumnRun run = runs_[i++];
    while (i < runs_.size() && runs_[i].X == run.X && runs_[i].Top <= run.Bottom + 1) {
      run.Bottom = std::max(run.Bottom, runs_[i++].Bottom);
    }
    rects_.push_back({run.X, run.Top, 1, run.Bottom - run.Top + 1});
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
