#pragma once

#include <cmath>

#include "chart/chart_geometry.h"

class tdatarec;

// Conversion between record quantities (relative time in days, flux density in mT) and chart
// pixels. Pure arithmetic, no widgets.

// Nearest integer, an exact half going to the even neighbour. The value is first limited to
// [lo, hi] (NaN counts as hi; both limits well inside the int range) so that the conversion to
// int is always defined. Inline: the chart maps every sample of a record on each repaint.
inline int RoundToPixel(double v, double lo, double hi) {
  if (!(v <= hi)) return static_cast<int>(hi);
  if (v < lo) return static_cast<int>(lo);
  // Adding and removing 1.5 * 2^52 rounds to nearest-even in the default rounding mode, for
  // every |v| below 2^51; much cheaper than a call to nearbyint.
  constexpr double Shift = 6755399441055744.0;
  return static_cast<int>((v + Shift) - Shift);
}

// Cut toward zero, with the same limiting as RoundToPixel.
inline int TruncToPixel(double v, double lo, double hi) {
  if (!(v <= hi)) return static_cast<int>(hi);
  return static_cast<int>(v < lo ? lo : v);
}

// Time <-> column in one of the two time scales.
class TimeMapping {
 public:
  // Fixed scale: 4 pixels per second from viewStart on.
  static TimeMapping Fixed(const ChartGeometry& g, double viewStart);
  // Fitted scale: the window viewStart .. viewEnd stretched over the plot width.
  static TimeMapping Fitted(const ChartGeometry& g, double viewStart, double viewEnd);

  // The same mapping onto a grid of `scale` device pixels per chart pixel (a high-DPI screen).
  TimeMapping Scaled(double scale) const;

  // False for a window that cannot be mapped (zero or non-finite width, unmeasured layout).
  bool Usable() const { return usable_; }
  int X(double t) const {
    // Columns far off the chart are limited; that changes the slope of a visible segment by far
    // less than a pixel.
    constexpr double Limit = 1e9;
    const double offset = fixed_ ? (t - viewStart_) * pixelsPerDay_
                                 : (t - viewStart_) * plotWidth_ / (viewEnd_ - viewStart_);
    return plotLeft_ + RoundToPixel(offset, -Limit, Limit);
  }
  double TimeAt(int x) const;
  // The times at the plot area's left and right edges.
  double StartTime() const { return viewStart_; }
  double EndTime() const { return fixed_ ? viewStart_ + plotWidth_ / pixelsPerDay_ : viewEnd_; }
  // The plot area's columns: [PlotLeft(), PlotLeft() + PlotWidth()).
  int PlotLeft() const { return plotLeft_; }
  int PlotWidth() const { return plotWidth_; }

  bool operator==(const TimeMapping&) const = default;

 private:
  TimeMapping() = default;
  bool fixed_ = true;
  bool usable_ = false;
  int plotLeft_ = 0;
  int plotWidth_ = 0;
  double pixelsPerDay_ = FixedPixelsPerDay;  // fixed scale only
  double viewStart_ = 0;
  double viewEnd_ = 0;
};

// The mapping the chart draws a record with: the record's own time scale and view window.
TimeMapping RecordTimeMapping(const tdatarec& rec, const ChartGeometry& g);

// Value -> row. YMax lands on the plot's top row, YMin on the row just below the plot.
class ValueMapping {
 public:
  ValueMapping(const ChartGeometry& g, double yMin, double yMax);
  // The same mapping onto a grid of `scale` device pixels per chart pixel.
  ValueMapping Scaled(double scale) const;
  // False when YMax equals YMin or either is not finite: nothing can be drawn.
  bool Usable() const { return usable_; }
  int Y(double v) const {
    constexpr double Margin = 10000;  // rows allowed above and below the plot area
    const double c = (yMax_ - v) * plotHeight_ / (yMax_ - yMin_);
    return plotTop_ + RoundToPixel(c, -Margin, plotHeight_ + Margin);
  }

 private:
  bool usable_ = false;
  int plotTop_ = 0;
  int plotHeight_ = 0;
  double yMin_ = 0;
  double yMax_ = 0;
};
