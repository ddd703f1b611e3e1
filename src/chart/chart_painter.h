#pragma once

#include <QColor>
#include <QFont>
#include <QLine>
#include <QLineF>
#include <QList>
#include <QPen>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "chart/chart_envelope.h"
#include "chart/chart_field.h"
#include "chart/chart_geometry.h"
#include "chart/chart_mapping.h"
#include "chart/chart_trace.h"
#include "core/locale_separators.h"

class QPainter;
class tdatarec;

// Draws a record's chart (axes, ticks, the unit's caption, value and time labels, traces, limit
// lines and the stretches outside them) onto any QPainter: the chart widget, an image for PNG files
// and the clipboard, an SVG generator. It works in chart pixels; a painter scaled by two draws the
// same chart at twice the resolution.
class ChartPainter {
 public:
  // Trace colours of channels X, Y, Z and |B|: green, red, blue, purple.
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
  // The unit, zeroed reading and limits, the |B| trace and clock time; the defaults draw the
  // record's channels in mT against the time since its first sample.
  void SetOptions(const ChartOptions& options);
  const ChartOptions& Options() const { return options_; }
  // Whether rec, drawn now, would get another Y range than at the last paint, where the chart
  // fits a range of its own (a zeroed reading, the |B| trace): a live strip would not show it.
  bool RangeChangedSinceLastPaint(const tdatarec& rec);

  // Draws the part of the chart inside clip (chart pixels) on a white background: the axes and
  // ticks always, the caption, labels and traces when rec is not null. Returns the colour of the
  // last channel drawn, black when none was.
  QColor Paint(QPainter& p, const QRect& clip, const tdatarec* rec);

 private:
  void PaintAxes(QPainter& p) const;
  // The record's drawn range and stretches outside its limits, brought up to date.
  const ChartFieldView& FieldOf(const tdatarec& rec);
  // Whether a text of the given advance at (left, baseline) may reach into clip.
  bool TextMeets(const QRect& clip, int left, int baseline, int width) const;
  void PaintLabels(QPainter& p, const QRect& clip, const tdatarec& rec,
                   const FittedYRange& range) const;
  void PaintTimeLabels(QPainter& p, const QRect& clip, const tdatarec& rec, int captionRight) const;
  // The bands under the stretches outside the limits, and the limits' lines with their labels.
  void PaintLimitBands(QPainter& p, const TimeMapping& time,
                       const std::vector<OutsideStretch>& stretches);
  void PaintLimitLines(QPainter& p, const QRect& clip, const tdatarec& rec,
                       const FittedYRange& range);
  QColor PlotRecord(QPainter& p, const tdatarec& rec, const QRect& clip);
  // The text of a set limit of channel and its advance, kept while they stay the same.
  struct LimitLabel {
    bool laidOut = false;
    double limit = 0;
    FieldUnit unit = FieldUnit::MilliTesla;
    char decimal = 0;
    QString text;
    int width = 0;
  };
  const LimitLabel& LimitLabelOf(int channel, bool upper);
  // Draws channel c's trace over the device columns [left, right) with pen, of its pieces in the
  // columns [first, last] (a stretch outside the limits) or of all.
  void DrawTrace(QPainter& p, int c, int left, int right, const ValueMapping& value,
                 const QPen& pen, bool cutSegments, const QRectF& cutTo,
                 int first = std::numeric_limits<int>::min(),
                 int last = std::numeric_limits<int>::max());
  // The trace of channel c's pieces in the columns [first, last], filled three pixels wide in
  // its colour over the device columns [left, right); pen is its 1-pixel trace's.
  void FillWideTrace(QPainter& p, int c, int left, int right, const ValueMapping& value,
                     const QPen& pen, int first, int last);

  QFont font_;
  QSize size_;
  ChartGeometry geometry_;
  int digitWidth_ = 0;
  int digitHeight_ = 0;
  int ascent_ = 0;  // the font's, measured once rather than in each repaint
  int descent_ = 0;
  LocaleSeparators locale_;
  QColor textColour_ = Qt::black;
  bool scalableTraces_ = false;
  ChartOptions options_;
  ChartFieldView field_;
  FittedYRange lastRange_;
  // The traces of the record last drawn, kept up to date between repaints.
  TraceEnvelope envelope_;
  // Buffers reused between repaints.
  TraceSegments trace_;
  QList<QLine> lines_;
  QList<QLineF> cutLines_;
  QList<QRect> wideRects_;
  WideTrace wide_;
  std::array<LimitLabel, 8> limitLabels_;
};
