#pragma once

#include <cstdint>

#include "chart/chart_geometry.h"

class tdatarec;

// Paging, the whole-record toggle, zoom and live following. Each function changes the record's
// view only through SetViewStart / SetViewEnd (whose order matters: an edge set past the other
// makes them swap) and SetFixedTimeScale, and returns whether the whole chart needs a repaint.
// The record's own FixedTimeScale chooses between the fixed and the fitted rule.

bool GoToStart(tdatarec& rec, int plotWidth);    // "|<"
bool PageBack(tdatarec& rec, int plotWidth);     // "<<": a seventh of the window
bool StepBack(tdatarec& rec, int plotWidth);     // "<": one second / four pixels
bool StepForward(tdatarec& rec, int plotWidth);  // ">"
bool PageForward(tdatarec& rec, int plotWidth);  // ">>"
bool GoToEnd(tdatarec& rec, int plotWidth);      // ">|"

// The "|<-->|" toggle after it flipped to `down`: down shows the whole record fitted to the plot
// (a window of a multiple of 7 seconds, at least the fixed window), up returns to the fixed scale
// without moving the window. Does nothing on an empty record; the caller keeps the live record
// out.
bool ToggleWholeRecord(tdatarec& rec, bool down, int plotWidth);
// Whether the toggle would change nothing that can be seen: the record is in the fixed scale from
// 0 on and its last sample lies inside that window (a record shorter than plotWidth / 4 seconds).
bool WholeRecordAlreadyInView(const tdatarec& rec, int plotWidth);

// Zoom span in whole seconds.
struct SecondSpan {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  bool operator==(const SecondSpan&) const = default;
};

// Widens [start, end] (whole seconds, start >= 0) until its length is a multiple of 7 and at least
// plotWidth / 4 seconds, alternating turns, the first on the left; a left turn that cannot go
// below 0 extends the right edge instead. Then shifts the span left while it starts after 0 and
// ends later than lastWholeSecond + 1.
SecondSpan WidenZoomSpan(std::int64_t start, std::int64_t end, std::int64_t lastWholeSecond,
                         int plotWidth);

// Zooms a fitted-scale record to the columns between x0 and x1 (either order, x0 != x1; columns
// may lie outside the plot), widened to whole seconds by WidenZoomSpan.
bool ZoomToColumns(tdatarec& rec, const ChartGeometry& g, int x0, int x1);

// Keyboard zoom of a fitted-scale record (nothing in the fixed scale or on an empty record):
// in to the middle half of the plot and out to twice the span around the same middle, both
// widened and shifted as ZoomToColumns does; zooming out stops at the whole-record window of the
// toggle. True when the view changed.
bool ZoomIn(tdatarec& rec, const ChartGeometry& g);
bool ZoomOut(tdatarec& rec, const ChartGeometry& g);

// The sample a keyboard value cursor moves to: from sample current by step (+1 or -1), staying
// inside the view; from a sample outside the view (or -1) it starts at the first sample in view
// for a step to the right and at the last one for a step to the left. -1 when no sample is in
// view.
int StepSampleInView(const tdatarec& rec, const ChartGeometry& g, int current, int step);

// What FollowLive has to repaint after a live sample was appended.
struct LiveRepaint {
  enum class Kind { None, Whole, Strip };
  Kind What = Kind::None;
  bool Scrolled = false;
  // The strip in chart coordinates, right and bottom exclusive (Kind::Strip only).
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

// Scrolls the live record so that its newest sample sits at five sevenths of the fixed window when
// that sample lies right of the window; otherwise asks for a whole repaint when the automatic Y
// range changed or the full record dropped its oldest sample, and for the strip of the newest
// segment when not.
LiveRepaint FollowLiveRecord(tdatarec& live, const ChartGeometry& g);
