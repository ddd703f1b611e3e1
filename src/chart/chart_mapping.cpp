#include "chart/chart_mapping.h"

#include <cmath>

namespace {
// Columns further out than this are far off the chart; limiting them keeps int conversion
// defined while changing the slope of a visible segment by far less than a pixel.
constexpr double ColumnLimit = 1e9;
// Rows are limited to this distance above and below the plot area.
constexpr double RowMargin = 10000;

double Limit(double v, double lo, double hi) {
  if (std::isnan(v) || v > hi) return hi;
  return v < lo ? lo : v;
}
}  // namespace

int RoundToPixel(double v, double lo, double hi) {
  // nearbyint rounds half to even in the default rounding mode.
  return static_cast<int>(std::nearbyint(Limit(v, lo, hi)));
}

int TruncToPixel(double v, double lo, double hi) {
  return static_cast<int>(std::trunc(Limit(v, lo, hi)));
}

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
  m.usable_ = g.Measured() && g.PlotWidth > 0 && std::isfinite(viewStart) && std::isfinite(width) &&
              width != 0;
  return m;
}

int TimeMapping::X(double t) const {
  const double offset = fixed_ ? (t - viewStart_) * FixedPixelsPerDay
                               : (t - viewStart_) * plotWidth_ / (viewEnd_ - viewStart_);
  return plotLeft_ + RoundToPixel(offset, -ColumnLimit, ColumnLimit);
}

double TimeMapping::TimeAt(int x) const {
  if (fixed_) return viewStart_ + (x - plotLeft_) / FixedPixelsPerDay;
  return viewStart_ + (viewEnd_ - viewStart_) * (x - plotLeft_) / plotWidth_;
}

ValueMapping::ValueMapping(const ChartGeometry& g, double yMin, double yMax)
    : plotTop_(g.PlotTop), plotHeight_(g.PlotHeight), yMin_(yMin), yMax_(yMax) {
  const double span = yMax - yMin;
  usable_ = std::isfinite(yMin) && std::isfinite(yMax) && std::isfinite(span) && span != 0;
}

int ValueMapping::Y(double v) const {
  const double c = (yMax_ - v) * plotHeight_ / (yMax_ - yMin_);
  return plotTop_ + RoundToPixel(c, -RowMargin, plotHeight_ + RowMargin);
}
