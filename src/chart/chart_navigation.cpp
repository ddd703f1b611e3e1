#include "chart/chart_navigation.h"

#include <algorithm>
#include <cmath>

#include "chart/chart_mapping.h"
#include "records/datarec.h"

namespace {

double LastTime(const tdatarec& rec) {
  return rec.RelTime(rec.Count() - 1);
}

// The whole-record window in seconds: up to the last sample, rounded up to a whole second and
// then to a multiple of 7, at least the fixed window. Limited so that the conversion to an
// integer is defined.
std::int64_t WholeRecordSeconds(const tdatarec& rec, int plotWidth) {
  const double n = std::clamp(LastTime(rec) * SecondsPerDay, -1e15, 1e15);
  const double whole = std::trunc(n);
  auto d = static_cast<std::int64_t>(whole) + (n != whole ? 1 : 0);
  if (d % 7 != 0) d = (d / 7 + 1) * 7;
  if (plotWidth / 4 > d) d = plotWidth / 4;
  return d;
}

double Window(int plotWidth) {
  return plotWidth / FixedPixelsPerDay;
}

// Fixed scale: start at s and keep the fixed window width.
void PlaceFixed(tdatarec& rec, double start, int plotWidth) {
  rec.SetViewStart(start);
  rec.SetViewEnd(rec.ViewStart() + Window(plotWidth));
}

// Fitted scale: the last sample's time rounded up to a whole second.
double EndOnLastSecond(double t) {
  return WholeSeconds(true, t) / SecondsPerDay;
}

void MoveLeftFitted(tdatarec& rec, double d) {
  const double v0 = rec.ViewStart();
  const double v1 = rec.ViewEnd();
  if (v0 - d >= 0) {
    rec.SetViewStart(v0 - d);
    rec.SetViewEnd(v1 - d);
  } else {
    // Keep the width and start at 0; setting the end first cannot cross the start.
    rec.SetViewEnd(v1 - v0);
    rec.SetViewStart(0);
  }
}

// Never leave the window ending a full second or more beyond the last sample, unless it starts at
// 0 or earlier. Each step moves one second, and the callers leave at most a second or two to undo.
void PullBack(tdatarec& rec, double t) {
  while (rec.ViewStart() > 0 && t + OneSecond <= rec.ViewEnd()) {
    rec.SetViewStart(rec.ViewStart() - OneSecond);
    rec.SetViewEnd(rec.ViewEnd() - OneSecond);
  }
}

void MoveRightFitted(tdatarec& rec, double d) {
  const double v0 = rec.ViewStart();
  const double v1 = rec.ViewEnd();
  const double t = LastTime(rec);
  if (v1 + d < t) {
    rec.SetViewEnd(v1 + d);
    rec.SetViewStart(v0 + d);
  } else {
    // The last sample lies within d of the right edge: move by whole seconds up to it.
    const std::int64_t k =
        std::int64_t{WholeSeconds(false, t)} - std::int64_t{WholeSeconds(false, v1)};
    if (k != 0) {
      double shift = static_cast<double>(k) / SecondsPerDay;
      if (v1 + shift < t) shift += OneSecond;
      rec.SetViewEnd(v1 + shift);
      rec.SetViewStart(v0 + shift);
    }
  }
  PullBack(rec, t);
}

bool CanGoLeft(const tdatarec& rec) {
  return rec.Count() > 0 && rec.ViewStart() != 0;
}

// Right-going buttons do nothing once the last sample is in view (fitted: for ">|" a last sample
// exactly on the right edge counts as in view).
bool CanGoRight(const tdatarec& rec, int plotWidth, bool toEnd) {
  if (rec.Count() == 0) return false;
  const double t = LastTime(rec);
  if (rec.FixedTimeScale()) return !(rec.ViewStart() + Window(plotWidth) >= t);
  return toEnd ? !(t <= rec.ViewEnd()) : !(t < rec.ViewEnd());
}

}  // namespace

bool GoToStart(tdatarec& rec, int plotWidth) {
  if (!CanGoLeft(rec)) return false;
  if (rec.FixedTimeScale()) {
    PlaceFixed(rec, 0, plotWidth);
  } else {
    const double w = std::max(rec.ViewEnd() - rec.ViewStart(), Window(plotWidth));
    rec.SetViewStart(0);
    rec.SetViewEnd(rec.ViewStart() + w);
  }
  return true;
}

bool PageBack(tdatarec& rec, int plotWidth) {
  if (!CanGoLeft(rec)) return false;
  if (rec.FixedTimeScale()) {
    const double s = rec.ViewStart() - plotWidth / (7 * FixedPixelsPerDay);
    PlaceFixed(rec, s < 0 ? 0 : s, plotWidth);
  } else {
    MoveLeftFitted(rec, (rec.ViewEnd() - rec.ViewStart()) / 7);
  }
  return true;
}

bool StepBack(tdatarec& rec, int plotWidth) {
  if (!CanGoLeft(rec)) return false;
  if (rec.FixedTimeScale()) {
    const double s = rec.ViewStart() - OneSecond;
    PlaceFixed(rec, s < 0 ? 0 : s, plotWidth);
  } else {
    MoveLeftFitted(rec, (rec.ViewEnd() - rec.ViewStart()) * 4 / plotWidth);
  }
  return true;
}

bool StepForward(tdatarec& rec, int plotWidth) {
  if (!CanGoRight(rec, plotWidth, false)) return false;
  if (rec.FixedTimeScale()) {
    PlaceFixed(rec, rec.ViewStart() + OneSecond, plotWidth);
  } else {
    MoveRightFitted(rec, (rec.ViewEnd() - rec.ViewStart()) * 4 / plotWidth);
  }
  return true;
}

bool PageForward(tdatarec& rec, int plotWidth) {
  if (!CanGoRight(rec, plotWidth, false)) return false;
  if (rec.FixedTimeScale()) {
    const int q = plotWidth / 7;  // a seventh of the plot, a whole number of seconds
    const double t = LastTime(rec);
    const double v0 = rec.ViewStart();
    if (t < v0 + (plotWidth + q) / FixedPixelsPerDay) {
      // Less than a seventh left to show: end on the last sample's second instead.
      rec.SetViewEnd(EndOnLastSecond(t));
      rec.SetViewStart(rec.ViewEnd() - Window(plotWidth));
    } else {
      PlaceFixed(rec, v0 + q / FixedPixelsPerDay, plotWidth);
    }
  } else {
    MoveRightFitted(rec, (rec.ViewEnd() - rec.ViewStart()) / 7);
  }
  return true;
}

bool GoToEnd(tdatarec& rec, int plotWidth) {
  if (!CanGoRight(rec, plotWidth, true)) return false;
  const double t = LastTime(rec);
  const double w = Window(plotWidth);
  if (rec.FixedTimeScale()) {
    if (t - w < 0) {
      PlaceFixed(rec, 0, plotWidth);
    } else {
      rec.SetViewEnd(EndOnLastSecond(t));
      rec.SetViewStart(rec.ViewEnd() - w);
    }
  } else {
    const double width = std::max(rec.ViewEnd() - rec.ViewStart(), w);
    rec.SetViewEnd(EndOnLastSecond(t));
    rec.SetViewStart(rec.ViewEnd() - width);
    PullBack(rec, t);
  }
  return true;
}

bool ToggleWholeRecord(tdatarec& rec, bool down, int plotWidth) {
  if (rec.Count() == 0) return false;
  rec.SetFixedTimeScale(!down);
  if (down) {
    rec.SetViewStart(0);
    rec.SetViewEnd(static_cast<double>(WholeRecordSeconds(rec, plotWidth)) / SecondsPerDay);
  }
  return true;
}

bool WholeRecordAlreadyInView(const tdatarec& rec, int plotWidth) {
  // The whole seconds that fit at 4 px/s.
  const int secondsInView = plotWidth / 4;
  return rec.FixedTimeScale() && rec.ViewStart() == 0 &&
         (rec.Count() == 0 || LastTime(rec) * SecondsPerDay <= secondsInView);
}

SecondSpan WidenZoomSpan(std::int64_t start, std::int64_t end, std::int64_t lastWholeSecond,
                         int plotWidth) {
  // Every turn lengthens the span by one second, so the number of turns follows from the lengths
  // alone; the left turns lower the start while it is above 0 and extend the end after that.
  const std::int64_t length = end - start;
  std::int64_t target = std::max<std::int64_t>(length, plotWidth / 4);
  if (target % 7 != 0) target = (target / 7 + 1) * 7;
  const std::int64_t turns = target - length;
  const std::int64_t lowered = std::min(start > 0 ? start : 0, (turns + 1) / 2);
  SecondSpan span{start - lowered, end + (turns - lowered)};
  // Shift left while the span starts after 0 and ends more than a second past the last sample.
  const std::int64_t limit = lastWholeSecond + 1;
  if (span.Start > 0 && span.End > limit) {
    const std::int64_t shift = std::min(span.Start, span.End - limit);
    span.Start -= shift;
    span.End -= shift;
  }
  return span;
}

bool ZoomToColumns(tdatarec& rec, const ChartGeometry& g, int x0, int x1) {
  if (rec.Count() == 0 || x0 == x1) return false;
  const TimeMapping map = TimeMapping::Fitted(g, rec.ViewStart(), rec.ViewEnd());
  if (!map.Usable()) return false;
  const double ta = map.TimeAt(std::min(x0, x1));
  const double tb = map.TimeAt(std::max(x0, x1));
  const std::int64_t s = std::max(WholeSeconds(false, ta), 0);
  const std::int64_t e = WholeSeconds(true, tb);
  const SecondSpan span = WidenZoomSpan(s, e, WholeSeconds(false, LastTime(rec)), g.PlotWidth);
  rec.SetViewStart(static_cast<double>(span.Start) / SecondsPerDay);
  rec.SetViewEnd(static_cast<double>(span.End) / SecondsPerDay);
  return true;
}

bool ZoomIn(tdatarec& rec, const ChartGeometry& g) {
  if (rec.Count() == 0 || rec.FixedTimeScale()) return false;
  const double v0 = rec.ViewStart(), v1 = rec.ViewEnd();
  // The middle half of the plot, as if the user had dragged over it.
  ZoomToColumns(rec, g, g.PlotLeft + g.PlotWidth / 4, g.PlotLeft + 3 * g.PlotWidth / 4);
  return rec.ViewStart() != v0 || rec.ViewEnd() != v1;
}

bool ZoomOut(tdatarec& rec, const ChartGeometry& g) {
  if (rec.Count() == 0 || rec.FixedTimeScale()) return false;
  const double v0 = rec.ViewStart(), v1 = rec.ViewEnd();
  // Twice the span around the same middle, but never more than the whole record's window.
  const std::int64_t whole = WholeRecordSeconds(rec, g.PlotWidth);
  ZoomToColumns(rec, g, g.PlotLeft - g.PlotWidth / 2, g.PlotLeft + g.PlotWidth + g.PlotWidth / 2);
  if ((rec.ViewEnd() - rec.ViewStart()) * SecondsPerDay >= static_cast<double>(whole)) {
    rec.SetViewStart(0);
    rec.SetViewEnd(static_cast<double>(whole) / SecondsPerDay);
  }
  return rec.ViewStart() != v0 || rec.ViewEnd() != v1;
}

int StepSampleInView(const tdatarec& rec, const ChartGeometry& g, int current, int step) {
  if (rec.Count() == 0) return -1;
  const TimeMapping map = RecordTimeMapping(rec, g);
  if (!map.Usable()) return -1;
  // In view is where the trace draws a sample: its column lies in the plot area. Columns do not
  // decrease with the index, so the samples in view are one run of indices.
  const auto firstWhere = [&](auto&& pred) {
    int lo = 0, hi = rec.Count();
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (pred(map.X(rec.RelTime(mid)))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  const int first = firstWhere([&](int x) { return x >= g.PlotLeft; });
  const int last = firstWhere([&](int x) { return x > g.PlotLeft + g.PlotWidth; }) - 1;
  if (first > last) return -1;
  if (current < first || current > last) return step > 0 ? first : last;
  return std::clamp(current + step, first, last);
}

LiveRepaint FollowLiveRecord(tdatarec& live, const ChartGeometry& g) {
  LiveRepaint r;
  if (live.Count() == 0 || !g.Measured()) return r;
  const double t = LastTime(live);
  const bool changed = live.TakeRangeChanged();
  if (t > live.ViewStart() + g.FixedWindow()) {
    // AddSample has just set ViewEnd to t, so moving the start first cannot cross it.
    const std::int64_t start = std::int64_t{WholeSeconds(false, t)} - (5 * g.PlotWidth) / 28;
    live.SetViewStart(static_cast<double>(start) / SecondsPerDay);
    live.SetViewEnd(live.ViewStart() + g.FixedWindow());
    r.What = LiveRepaint::Kind::Whole;
    r.Scrolled = true;
    return r;
  }
  // A full record dropped its oldest sample to take this one, so every relative time moved with
  // the new sample 0 and the whole trace shifted left: only a whole repaint shows it.
  if (changed || live.Count() == tdatarec::Capacity) {
    r.What = LiveRepaint::Kind::Whole;
    return r;
  }
  // The columns from the previous sample to the newest one, one more on each side, and another on
  // the right, which the wide line of a reading outside its limits reaches past the newest point.
  // The newest point is drawn in its rounded column, which lies right of the cut one when the
  // fraction is a half or more; the strip reaches it so that the trace's head is not left out.
  constexpr double Limit = 1e9;
  const int p = live.Count() >= 2 ? live.Count() - 2 : 0;
  const double v0 = live.ViewStart();
  const double newest = (t - v0) * FixedPixelsPerDay;
  const int xa = TruncToPixel((live.RelTime(p) - v0) * FixedPixelsPerDay, -Limit, Limit);
  const int xb = std::max(TruncToPixel(newest, -Limit, Limit), RoundToPixel(newest, -Limit, Limit));
  r.What = LiveRepaint::Kind::Strip;
  r.Left = g.PlotLeft + xa - 1;
  r.Right = g.PlotLeft + xb + 2;
  r.Top = g.PlotTop;
  r.Bottom = g.PlotTop + g.PlotHeight;
  return r;
}
