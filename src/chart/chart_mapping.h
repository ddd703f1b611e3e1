#pragma once

#include "chart/chart_geometry.h"

// Conversion between record quantities (relative time in days, flux density in mT) and chart
// pixels. Pure arithmetic, no widgets.

// Nearest integer, an exact half going to the even neighbour. The value is first limited to
// [lo, hi] (NaN counts as hi) so that the conversion to int is always defined.
int RoundToPixel(double v, double lo, double hi);
// Cut toward zero, with the same limiting as RoundToPixel.
int TruncToPixel(double v, double lo, double hi);

// Time <-> column in one of the two time scales.
class TimeMapping {
 public:
  // Fixed scale: 4 pixels per second from viewStart on.
  static TimeMapping Fixed(const ChartGeometry& g, double viewStart);
  // Fitted scale: the window viewStart .. viewEnd stretched over the plot width.
  static TimeMapping Fitted(const ChartGeometry& g, double viewStart, double viewEnd);

  // False for a window that cannot be mapped (zero or non-finite width, unmeasured layout).
  bool Usable() const { return usable_; }
  int X(double t) const;
  double TimeAt(int x) const;

 private:
  TimeMapping() = default;
  bool fixed_ = true;
  bool usable_ = false;
  int plotLeft_ = 0;
  int plotWidth_ = 0;
  double viewStart_ = 0;
  double viewEnd_ = 0;
};

// Value -> row. YMax lands on the plot's top row, YMin on the row just below the plot.
class ValueMapping {
 public:
  ValueMapping(const ChartGeometry& g, double yMin, double yMax);
  // False when YMax equals YMin or either is not finite: nothing can be drawn.
  bool Usable() const { return usable_; }
  int Y(double v) const;

 private:
  bool usable_ = false;
  int plotTop_ = 0;
  int plotHeight_ = 0;
  double yMin_ = 0;
  double yMax_ = 0;
};
