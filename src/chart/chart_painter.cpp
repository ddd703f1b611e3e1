#include "chart/chart_painter.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "chart/chart_labels.h"
#include "chart/chart_mapping.h"
#include "records/datarec.h"
#include "records/trace_colours.h"

namespace {

// Relative luminance of a colour as the web's contrast rules define it.
double Luminance(const QColor& colour) {
  const auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

// Cuts the segment to the rectangle (Liang-Barsky); false when nothing of it lies inside. For
// paint engines that ignore the painter's clip, as the SVG generator does.
bool ClipToRect(QLineF& line, const QRectF& r) {
  const double dx = line.dx();
  const double dy = line.dy();
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {line.x1() - r.left(), r.right() - line.x1(), line.y1() - r.top(),
                       r.bottom() - line.y1()};
  double t0 = 0;
  double t1 = 1;
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const QPointF start = line.p1();
  line = QLineF(start + QPointF(dx, dy) * t0, start + QPointF(dx, dy) * t1);
  return true;
}

// Device pixels per chart pixel: the device pixel ratio of a high-DPI screen, or of an image drawn
// at one, as the painter's transform to the device carries it (a widget's painter may be redirected
// to an image of another ratio).
double DeviceScale(const QPainter& p) {
  const QTransform t = p.deviceTransform();
  const bool plainScale = t.type() <= QTransform::TxScale && t.m11() == t.m22();
  return plainScale && t.m11() > 1 ? t.m11() : 1;
}

}  // namespace

QColor ChartPainter::ReadableOnWhite(const QColor& colour) {
  const double contrast = 1.05 / (Luminance(colour) + 0.05);
  return colour.isValid() && contrast >= 4.5 ? colour : QColor(Qt::black);
}

QColor ChartPainter::TraceColour(int channel) {
  return QColor(static_cast<QRgb>(TraceRgb[static_cast<std::size_t>(std::clamp(channel, 0, 2))]));
}

QPen ChartPainter::TracePen(int channel) {
  QPen pen(TraceColour(channel), 1, Qt::SolidLine, Qt::SquareCap);
  pen.setCosmetic(true);
  return pen;
}

QFont ChartPainter::DefaultFont() {
  QFont font;
  font.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

ChartPainter::ChartPainter(const QFont& font, int width, int height)
    : font_(font), size_(width, height) {
  const QFontMetrics fm(font_);
  geometry_ =
      ComputeLayout(width, height, fm.horizontalAdvance(QStringLiteral("mT 99.99")), fm.height());
  digitWidth_ = fm.horizontalAdvance(QLatin1Char('9'));
  digitHeight_ = fm.height();
}

QRect ChartPainter::PlotRect() const {
  return QRect(geometry_.PlotLeft, geometry_.PlotTop, geometry_.PlotWidth, geometry_.PlotHeight);
}

QColor ChartPainter::Paint(QPainter& p, const QRect& clip, const tdatarec* rec) {
  p.save();
  p.setFont(font_);
  p.fillRect(clip, Qt::white);
  PaintAxes(p);
  QColor last = Qt::black;
  if (rec != nullptr) {
    PaintLabels(p, *rec);
    const ChartGeometry& g = geometry_;
    if (g.PlotAreaMeets(clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1)) {
      last = PlotRecord(p, *rec, clip.left(), clip.right() + 1);
    }
  }
  p.restore();
  return last;
}

void ChartPainter::PaintAxes(QPainter& p) const {
  // Axes and ticks, 1-pixel black lines; the two axes meet in the corner.
  const ChartGeometry& g = geometry_;
  const int axisRow = g.PlotTop + g.PlotHeight + 1;
  p.fillRect(g.PlotLeft - 1, g.PlotTop, 1, g.PlotHeight + 1, Qt::black);
  p.fillRect(g.PlotLeft - 1, axisRow, g.PlotWidth + 1, 1, Qt::black);
  for (int i = 0; i <= 4; ++i) {
    p.fillRect(g.PlotLeft - digitWidth_ / 3, g.ValueTickRow(i), digitWidth_ / 3, 1, Qt::black);
  }
  for (int i = 0; i <= 7; ++i) {
    p.fillRect(g.TimeTickColumn(i), axisRow, 1, digitHeight_ / 4, Qt::black);
  }
}

void ChartPainter::PaintLabels(QPainter& p, const tdatarec& rec) const {
  const ChartGeometry& g = geometry_;
  const QFontMetrics fm(font_);
  const int dw = digitWidth_;
  const int dh = digitHeight_;
  p.setPen(textColour_);
  p.drawText(dw, fm.ascent(), QStringLiteral("mT"));

  for (int i = 0; i <= 4; ++i) {
    const QString text = QString::fromStdString(
        ValueLabelText(rec.YMin(), rec.YMax(), rec.GridStep(), i, locale_.Decimal));
    const int right = g.PlotLeft - dw / 2;
    p.drawText(right - fm.horizontalAdvance(text), g.ValueTickRow(i) + dh / 4, text);
  }
  const int top = g.PlotTop + g.PlotHeight + dh / 2;
  for (int i = 0; i <= 7; ++i) {
    const double t =
        TimeLabelTime(rec.FixedTimeScale(), rec.ViewStart(), rec.ViewEnd(), g.PlotWidth, i);
    const QString text = QString::fromStdString(FormatTimeLabel(t, locale_.Time));
    p.drawText(g.TimeTickColumn(i) - fm.horizontalAdvance(text) / 2, top + fm.ascent(), text);
  }
}

QColor ChartPainter::PlotRecord(QPainter& p, const tdatarec& rec, int clipLeft, int clipRight) {
  QColor last = Qt::black;
  if (rec.Count() == 0) return last;
  const ChartGeometry& g = geometry_;
  const TimeMapping time = RecordTimeMapping(rec, g);
  const ValueMapping value(g, rec.YMin(), rec.YMax());
  // A window or a Y range of zero width (only from a foreign file) cannot be mapped.
  if (!time.Usable() || !value.Usable()) return last;

  p.save();
  p.setClipRect(PlotRect());
  // On a high-DPI screen the traces are mapped onto the device's own pixel grid and drawn there,
  // so that they are as fine as the screen rather than stair-stepped in chart pixels. Images for
  // files keep chart pixels: their traces scale with the painter.
  const double scale = scalableTraces_ ? 1 : DeviceScale(p);
  const TimeMapping deviceTime = scale == 1 ? time : time.Scaled(scale);
  const ValueMapping deviceValue = scale == 1 ? value : value.Scaled(scale);
  if (scale != 1) p.scale(1 / scale, 1 / scale);
  const int left = static_cast<int>(std::floor(clipLeft * scale));
  const int right = static_cast<int>(std::ceil(clipRight * scale));
  if (deviceTime.Usable()) envelope_.Update(rec, deviceTime);

  // The SVG generator ignores clipping: its segments are cut to the plot area here, through the
  // centres of its edge pixels.
  const bool cutSegments =
      p.paintEngine() != nullptr && p.paintEngine()->type() == QPaintEngine::SVG;
  const QRectF cutTo(g.PlotLeft, g.PlotTop, g.PlotWidth - 1, g.PlotHeight - 1);
  const int channels = std::min(rec.ChannelCount(), 3);
  for (int c = 0; c < channels; ++c) {
    last = TraceColour(c);
    if (!deviceTime.Usable()) continue;
    trace_.Clear();
    envelope_.Trace(c, left, right, deviceValue, trace_);
    const std::vector<PixelSegment>& segments = trace_.Segments();
    if (segments.empty()) continue;
    QPen pen = TracePen(c);
    if (scalableTraces_) pen.setCosmetic(false);
    p.setPen(pen);
    if (cutSegments) {
      cutLines_.clear();
      for (const PixelSegment& s : segments) {
        QLineF line(s.X1, s.Y1, s.X2, s.Y2);
        if (ClipToRect(line, cutTo)) cutLines_.push_back(line);
      }
      p.drawLines(cutLines_);
      continue;
    }
    lines_.resize(static_cast<qsizetype>(segments.size()));
    for (std::size_t k = 0; k < segments.size(); ++k) {
      const PixelSegment& s = segments[k];
      lines_[static_cast<qsizetype>(k)] = QLine(s.X1, s.Y1, s.X2, s.Y2);
    }
    p.drawLines(lines_);
  }
  p.restore();
  return last;
}
