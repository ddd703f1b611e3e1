/*
 * Builds the time and value mappings and settles at construction whether each can be used. X, Y
 * and TimeAt divide without checking, so callers test Usable() first. Scaled copies a mapping onto
 * a finer pixel grid and leaves its time window or value range alone.
 */
#include "chart/chart_mapping.h"

#include <cmath>

#include "records/datarec.h"

TimeMapping TimeMapping::Fixed(const ChartGeometry& g, double viewStart) {
  TimeMapping m;
  m.fixed_ = true;
  m.plotLeft_ = g.PlotLeft;
  m.plotWidth_ = g.PlotWidth;
  m.viewStart_ = viewStart;
  m.usable_ = g.Measured() && g.PlotWidth > 0 && std::isfinite(viewStart);
  return m;
}

TimeMapping TimeMapping::Fitted(const ChartGeometry& g, double viewStart, double viewEnd) {
  TimeMapping m;
  m.fixed_ = false;
  m.plotLeft_ = g.PlotLeft;
  m.plotWidth_ = g.PlotWidth;
  m.viewStart_ = viewStart;
  m.viewEnd_ = viewEnd;
  const double width = viewEnd - viewStart;
  // An infinite or NaN viewEnd shows up in width, so it needs no test of its own.
  m.usable_ = g.Measured() && g.PlotWidth > 0 && std::isfinite(viewStart) && std::isfinite(width) &&
              width != 0;
  return m;
}

TimeMapping RecordTimeMapping(const tdatarec& rec, const ChartGeometry& g) {
  return rec.FixedTimeScale() ? TimeMapping::Fixed(g, rec.ViewStart())
                              : TimeMapping::Fitted(g, rec.ViewStart(), rec.ViewEnd());
}

namespace {

int ScaledPixels(int pixels, double scale) {
  return static_cast<int>(std::lround(pixels * scale));
}

}  // namespace

TimeMapping TimeMapping::Scaled(double scale) const {
  TimeMapping m = *this;
  m.plotLeft_ = ScaledPixels(plotLeft_, scale);
  m.plotWidth_ = ScaledPixels(plotWidth_, scale);
  // Only the fixed scale reads this; the fitted one stretches through plotWidth_.
  m.pixelsPerDay_ = pixelsPerDay_ * scale;
  // A small scale can round the width to 0, by which a fitted TimeAt would divide.
  m.usable_ = usable_ && m.plotWidth_ > 0;
  return m;
}

double TimeMapping::TimeAt(int x) const {
  if (fixed_) return viewStart_ + (x - plotLeft_) / pixelsPerDay_;
  // Columns outside the plot extrapolate, which zooming out relies on: window 0 to 8, left 50,
  // width 400, x -150 gives -4.
  return viewStart_ + (viewEnd_ - viewStart_) * (x - plotLeft_) / plotWidth_;
}

ValueMapping::ValueMapping(const ChartGeometry& g, double yMin, double yMax)
    : plotTop_(g.PlotTop), plotHeight_(g.PlotHeight), yMin_(yMin), yMax_(yMax) {
  const double span = yMax - yMin;
  // Two finite limits can still overflow span to infinity.
  usable_ = std::isfinite(yMin) && std::isfinite(yMax) && std::isfinite(span) && span != 0;
}

ValueMapping ValueMapping::Scaled(double scale) const {
  ValueMapping m = *this;
  m.plotTop_ = ScaledPixels(plotTop_, scale);
  m.plotHeight_ = ScaledPixels(plotHeight_, scale);
  return m;
}
