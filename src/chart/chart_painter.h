#pragma once

#include <QColor>
#include <QFont>
#include <QLine>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QRect>
#include <QSize>
#include <vector>

#include "chart/chart_envelope.h"
#include "chart/chart_geometry.h"
#include "chart/chart_trace.h"
#include "core/locale_separators.h"

class QPainter;
class tdatarec;

// Draws a record's chart (axes, ticks, the "mT" caption, value and time labels, traces) onto any
// QPainter: the chart widget, an image for PNG files and the clipboard, an SVG generator. It works
// in chart pixels; a painter scaled by two draws the same chart at twice the resolution.
class ChartPainter {
 public:
  // Trace colours of channels X, Y, Z: green, red, blue.
  static QColor TraceColour(int channel);
  // The 1-pixel pen the traces are drawn with on screen.
  static QPen TracePen(int channel);
  // The window's font, for charts drawn without a window.
  static QFont DefaultFont();

  // The layout of a chart of the given size, measured from the font once.
  ChartPainter(const QFont& font, int width, int height);

  const ChartGeometry& Geometry() const { return geometry_; }
  // The chart size the layout was made for.
  QSize Size() const { return size_; }
  QRect PlotRect() const;
  void SetLocaleSeparators(const LocaleSeparators& locale) { locale_ = locale; }
  // The colour of the chart's texts; one too light for the white canvas (a dark desktop theme's
  // text colour) is replaced by black.
  void SetTextColour(const QColor& colour) { textColour_ = ReadableOnWhite(colour); }
  // colour when it has a contrast of at least 4.5:1 against white, black otherwise.
  static QColor ReadableOnWhite(const QColor& colour);
  // Traces in chart pixels with pens as wide as one chart pixel at any scale (images), instead of
  // in device pixels with pens of one device pixel.
  void SetScalableTraces(bool scalable) { scalableTraces_ = scalable; }

  // Draws the part of the chart inside clip (chart pixels) on a white background: the axes and
  // ticks always, the caption, labels and traces when rec is not null. Returns the colour of the
  // last channel drawn, black when none was.
  QColor Paint(QPainter& p, const QRect& clip, const tdatarec* rec);

 private:
  void PaintAxes(QPainter& p) const;
  void PaintLabels(QPainter& p, const tdatarec& rec) const;
  QColor PlotRecord(QPainter& p, const tdatarec& rec, int clipLeft, int clipRight);

  QFont font_;
  QSize size_;
  ChartGeometry geometry_;
  int digitWidth_ = 0;
  int digitHeight_ = 0;
  LocaleSeparators locale_;
  QColor textColour_ = Qt::black;
  bool scalableTraces_ = false;
  // The traces of the record last drawn, kept up to date between repaints.
  TraceEnvelope envelope_;
  // Buffers reused between repaints.
  TraceSegments trace_;
  QList<QLine> lines_;
  QList<QLineF> cutLines_;
};
