#pragma once

// Layout of the chart: where the plot area lies and where the axes' ticks go, in chart pixels
// (origin at the chart's top-left corner, y downwards). Pure arithmetic, no widgets.

// Pixels per day in the fixed time scale: 4 pixels per second.
inline constexpr double FixedPixelsPerDay = 345600.0;
inline constexpr double SecondsPerDay = 86400.0;
inline constexpr double OneSecond = 1.0 / SecondsPerDay;

struct ChartGeometry {
  int PlotLeft = -1;  // negative until the first paint has measured the layout
  int PlotTop = 0;
  int PlotWidth = 0;   // a multiple of 28
  int PlotHeight = 0;  // a multiple of 4

  bool Measured() const { return PlotLeft >= 0; }
  // The fixed scale's window width in days (PlotWidth / 4 seconds, a multiple of 7 seconds).
  double FixedWindow() const { return PlotWidth / FixedPixelsPerDay; }
  // Row of value tick i (0 = top .. 4 = the row just below the plot area).
  int ValueTickRow(int i) const { return PlotTop + (i * PlotHeight) / 4; }
  // Column of time tick i (0 = left .. 7 = the column just right of the plot area).
  int TimeTickColumn(int i) const { return PlotLeft + (i * PlotWidth) / 7; }
  // Whether a repaint whose clip rectangle spans [left, right) x [top, bottom) reaches the plot
  // area, taken as the closed rectangle including its right and bottom edge lines.
  bool PlotAreaMeets(int clipLeft, int clipTop, int clipRight, int clipBottom) const {
    return PlotLeft + PlotWidth >= clipLeft && PlotLeft <= clipRight && PlotTop <= clipBottom &&
           PlotTop + PlotHeight >= clipTop;
  }
};

// The layout from the chart's size and the measured extent of the text "mT 99.99": the plot starts
// right of a value-label column as wide as that text and leaves room for the time labels below.
ChartGeometry ComputeLayout(int chartWidth, int chartHeight, int labelWidth, int labelHeight);
