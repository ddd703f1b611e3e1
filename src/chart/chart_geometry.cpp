#include "chart/chart_geometry.h"

#include <algorithm>

ChartGeometry ComputeLayout(int chartWidth, int chartHeight, int labelWidth, int labelHeight) {
  ChartGeometry g;
  g.PlotLeft = std::max(labelWidth, 0);
  g.PlotTop = std::max((3 * labelHeight) / 2, 0);
  const int width = chartWidth - labelWidth / 2 - labelWidth;
  const int height = chartHeight - 2 * labelHeight - g.PlotTop;
  // A chart too small for any plot gets an empty plot area rather than a negative one.
  g.PlotWidth = std::max(width, 0) / 28 * 28;
  g.PlotHeight = std::max(height, 0) / 4 * 4;
  return g;
}
