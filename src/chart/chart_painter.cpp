#include "chart/chart_painter.h"

#include <QFontMetrics>
#include <QLineF>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "chart/chart_labels.h"
#include "chart/chart_mapping.h"
#include "core/relative_luminance.h"
#include "records/datarec.h"
#include "records/field_units.h"
#include "records/trace_colours.h"

namespace {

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

// The |B| trace's colour, apart from the axes' green, red and blue.
constexpr QRgb MagnitudeRgb = 0x800080;

// The caption above the value labels: the unit, marked while the reading is relative.
QString UnitCaption(const FieldDisplay& display) {
  const QString unit = QString::fromStdString(UnitText(display.unit));
  return display.Relative() ? QStringLiteral("\u0394") + unit + QStringLiteral(" REL") : unit;
}

// The reference subtracted from channel c's values, 0 while the reading is absolute.
double Reference(const FieldDisplay& display, int c) {
  return display.reference ? (*display.reference)[static_cast<std::size_t>(c)] : 0;
}

}  // namespace

QColor ChartPainter::ReadableOnWhite(const QColor& colour) {
  const double contrast =
      1.05 / (RelativeLuminance(colour.redF(), colour.greenF(), colour.blueF()) + 0.05);
  return colour.isValid() && contrast >= 4.5 ? colour : QColor(Qt::black);
}

QColor ChartPainter::TraceColour(int channel) {
  if (channel == 3) return QColor(MagnitudeRgb);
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
  ascent_ = fm.ascent();
  descent_ = fm.descent();
}

void ChartPainter::SetOptions(const ChartOptions& options) {
  options_ = options;
  field_.SetOptions(options);
}

const ChartFieldView& ChartPainter::FieldOf(const tdatarec& rec) {
  field_.Update(rec);
  return field_;
}

bool ChartPainter::RangeChangedSinceLastPaint(const tdatarec& rec) {
  if (UsesRecordRange(rec, options_)) return false;
  const FittedYRange& range = FieldOf(rec).Range();
  return range.yMin != lastRange_.yMin || range.yMax != lastRange_.yMax;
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
    lastRange_ = UsesRecordRange(*rec, options_)
                     ? FittedYRange{rec->YMin(), rec->YMax(), rec->GridStep()}
                     : FieldOf(*rec).Range();
    PaintLabels(p, clip, *rec, lastRange_);
    const ChartGeometry& g = geometry_;
    if (g.PlotAreaMeets(clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1)) {
      last = PlotRecord(p, *rec, clip);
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

bool ChartPainter::TextMeets(const QRect& clip, int left, int baseline, int width) const {
  // A digit's width of room either side for glyphs that reach past their advance.
  const QFontMetrics fm(font_);
  return clip.intersects(QRect(left - digitWidth_, baseline - fm.ascent() - 1,
                               width + 2 * digitWidth_, fm.height() + 2));
}

void ChartPainter::PaintLabels(QPainter& p, const QRect& clip, const tdatarec& rec,
                               const FittedYRange& range) const {
  // Only the labels that the repaint reaches are laid out: a live strip reaches none of them.
  const ChartGeometry& g = geometry_;
  const QFontMetrics fm(font_);
  const int dw = digitWidth_;
  const int dh = digitHeight_;
  p.setPen(textColour_);
  const bool topRow = TextMeets(clip, 0, fm.ascent(), size_.width());
  const QString caption = topRow ? UnitCaption(options_.display) : QString();
  if (topRow) p.drawText(dw, fm.ascent(), caption);

  const int right = g.PlotLeft - dw / 2;
  for (int i = 0; i <= 4; ++i) {
    const int baseline = g.ValueTickRow(i) + dh / 4;
    if (!TextMeets(clip, 0, baseline, right)) continue;
    const QString text = QString::fromStdString(ValueLabelText(
        range.yMin, range.yMax, range.gridStep, i, locale_.Decimal, options_.display.unit));
    p.drawText(right - fm.horizontalAdvance(text), baseline, text);
  }
  PaintTimeLabels(p, clip, rec, topRow ? dw + fm.horizontalAdvance(caption) : 0);
}

void ChartPainter::PaintTimeLabels(QPainter& p, const QRect& clip, const tdatarec& rec,
                                   int captionRight) const {
  const ChartGeometry& g = geometry_;
  const QFontMetrics fm(font_);
  const int dw = digitWidth_;
  const int top = g.PlotTop + g.PlotHeight + digitHeight_ / 2;
  const bool timeRow = TextMeets(clip, 0, top + fm.ascent(), size_.width());
  if (options_.clockTime && rec.Count() > 0) {
    // captionRight is 0 when the caption's row, where the dates go, lies outside clip.
    if (!timeRow && captionRight == 0) return;
    const std::array<ClockLabel, 8> labels =
        ClockTimeLabels(rec.Sample(0).DateTime, rec.FixedTimeScale(), rec.ViewStart(),
                        rec.ViewEnd(), g.PlotWidth, locale_.Time);
    // The dates go in the row of the caption, from their tick on, clear of the caption and of
    // each other and inside the chart.
    int free = captionRight + dw;
    for (int i = 0; i <= 7; ++i) {
      const ClockLabel& label = labels[static_cast<std::size_t>(i)];
      const QString text = QString::fromStdString(label.time);
      p.drawText(g.TimeTickColumn(i) - fm.horizontalAdvance(text) / 2, top + fm.ascent(), text);
      if (label.date.empty()) continue;
      const QString date = QString::fromStdString(label.date);
      const int width = fm.horizontalAdvance(date);
      const int x = std::min(std::max(g.TimeTickColumn(i), free), size_.width() - width - 1);
      p.drawText(x, fm.ascent(), date);
      free = x + width + dw;
    }
    return;
  }
  if (!timeRow) return;
  for (int i = 0; i <= 7; ++i) {
    const double t =
        TimeLabelTime(rec.FixedTimeScale(), rec.ViewStart(), rec.ViewEnd(), g.PlotWidth, i);
    const QString text = QString::fromStdString(FormatTimeLabel(t, locale_.Time));
    p.drawText(g.TimeTickColumn(i) - fm.horizontalAdvance(text) / 2, top + fm.ascent(), text);
  }
}

QColor ChartPainter::PlotRecord(QPainter& p, const tdatarec& rec, const QRect& clip) {
  QColor last = Qt::black;
  const ChartGeometry& g = geometry_;
  const FittedYRange& range = lastRange_;
  const ValueMapping value(g, range.yMin, range.yMax);
  // A Y range of zero width (only from a foreign file) cannot be mapped.
  if (!value.Usable()) return last;

  p.save();
  p.setClipRect(PlotRect());
  const bool limited =
      std::any_of(options_.display.limits.channels.begin(), options_.display.limits.channels.end(),
                  [](const ChannelLimits& l) { return l.Set(); });
  // The limits show before the first sample too, so that a live chart that is repainted strip by
  // strip has them over its whole width.
  if (limited) PaintLimitLines(p, clip, rec, range);
  if (rec.Count() == 0) {
    p.restore();
    return last;
  }
  const TimeMapping time = RecordTimeMapping(rec, g);
  // Nor can a window of zero width.
  if (!time.Usable()) {
    p.restore();
    return last;
  }
  const std::vector<OutsideStretch> noStretches;
  const std::vector<OutsideStretch>& stretches = limited ? FieldOf(rec).Stretches() : noStretches;
  if (limited) PaintLimitBands(p, time, stretches);
  // On a high-DPI screen the traces are mapped onto the device's own pixel grid and drawn there,
  // so that they are as fine as the screen rather than stair-stepped in chart pixels. Images for
  // files keep chart pixels: their traces scale with the painter.
  const double scale = scalableTraces_ ? 1 : DeviceScale(p);
  const TimeMapping deviceTime = scale == 1 ? time : time.Scaled(scale);
  const ValueMapping deviceValue = scale == 1 ? value : value.Scaled(scale);
  if (scale != 1) p.scale(1 / scale, 1 / scale);
  const int left = static_cast<int>(std::floor(clip.left() * scale));
  const int right = static_cast<int>(std::ceil((clip.right() + 1) * scale));
  if (deviceTime.Usable()) envelope_.Update(rec, deviceTime, options_.magnitude);

  // The SVG generator ignores clipping: its segments are cut to the plot area here, through the
  // centres of its edge pixels.
  const bool cutSegments =
      p.paintEngine() != nullptr && p.paintEngine()->type() == QPaintEngine::SVG;
  const QRectF cutTo(g.PlotLeft, g.PlotTop, g.PlotWidth - 1, g.PlotHeight - 1);
  const int channels = DrawnChannels(rec, options_.magnitude);
  for (int c = 0; c < channels; ++c) {
    last = TraceColour(c);
    if (!deviceTime.Usable()) continue;
    // A zeroed channel is drawn as its difference from the reference: its values map as if the
    // range were moved by the reference.
    const double shift = Reference(options_.display, c);
    ValueMapping channelValue = deviceValue;
    if (shift != 0) {
      channelValue = ValueMapping(g, range.yMin + shift, range.yMax + shift);
      if (scale != 1) channelValue = channelValue.Scaled(scale);
    }
    QPen pen = TracePen(c);
    if (scalableTraces_) pen.setCosmetic(false);
    // A filled wide line hides the 1-pixel one: where a stretch outside the limits takes every
    // column of the repaint, or all of them up to the trace's end (a live strip while the
    // reading stays outside), it is drawn alone.
    const std::vector<EnvelopePiece>& pieces = envelope_.Pieces(c);
    const bool hidden =
        !cutSegments && std::any_of(stretches.begin(), stretches.end(), [&](const auto& s) {
          const int end = deviceTime.X(s.end);
          return static_cast<int>(s.channel) == c && deviceTime.X(s.start) < left &&
                 (end >= right || (!pieces.empty() && pieces.back().X <= end));
        });
    if (!hidden) DrawTrace(p, c, left, right, channelValue, pen, cutSegments, cutTo);
    // The stretches outside the channel's limits again, three pixels wide: their columns' pieces
    // and the joins between them, which reach a pixel beyond. An SVG keeps them as lines;
    // elsewhere they are filled.
    for (const OutsideStretch& s : stretches) {
      if (static_cast<int>(s.channel) != c) continue;
      const int first = deviceTime.X(s.start);
      const int end = deviceTime.X(s.end);
      if (end + 1 < left || first - 1 >= right) continue;
      if (cutSegments) {
        QPen wide = pen;
        wide.setWidth(3);
        DrawTrace(p, c, left - 1, right + 1, channelValue, wide, cutSegments, cutTo, first, end);
      } else {
        FillWideTrace(p, c, left, right, channelValue, pen, first, end);
      }
    }
  }
  p.restore();
  return last;
}

void ChartPainter::DrawTrace(QPainter& p, int c, int left, int right, const ValueMapping& value,
                             const QPen& pen, bool cutSegments, const QRectF& cutTo, int first,
                             int last) {
  trace_.Clear();
  envelope_.Trace(c, left, right, value, trace_, first, last);
  const std::vector<PixelSegment>& segments = trace_.Segments();
  if (segments.empty()) return;
  p.setPen(pen);
  if (cutSegments) {
    cutLines_.clear();
    for (const PixelSegment& s : segments) {
      QLineF line(s.X1, s.Y1, s.X2, s.Y2);
      if (ClipToRect(line, cutTo)) cutLines_.push_back(line);
    }
    p.drawLines(cutLines_);
    return;
  }
  lines_.resize(static_cast<qsizetype>(segments.size()));
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const PixelSegment& s = segments[k];
    lines_[static_cast<qsizetype>(k)] = QLine(s.X1, s.Y1, s.X2, s.Y2);
  }
  p.drawLines(lines_);
}

void ChartPainter::FillWideTrace(QPainter& p, int c, int left, int right, const ValueMapping& value,
                                 const QPen& pen, int first, int last) {
  trace_.Clear();
  envelope_.Trace(c, left - 1, right + 1, value, trace_, first, last);
  const std::vector<PixelRect>& rects = wide_.Widen(trace_.Segments(), left, right);
  if (!scalableTraces_) {
    // On the device's pixel grid a rectangle, a column wide, is a 1-pixel line from its top row
    // to its bottom one, which the raster engine draws with less work than it fills a rectangle.
    lines_.resize(static_cast<qsizetype>(rects.size()));
    for (std::size_t k = 0; k < rects.size(); ++k) {
      const PixelRect& r = rects[k];
      lines_[static_cast<qsizetype>(k)] = QLine(r.X, r.Y, r.X, r.Y + r.Height - 1);
    }
    p.setPen(pen);
    p.drawLines(lines_);
    return;
  }
  wideRects_.resize(static_cast<qsizetype>(rects.size()));
  for (std::size_t k = 0; k < rects.size(); ++k) {
    const PixelRect& r = rects[k];
    wideRects_[static_cast<qsizetype>(k)] = QRect(r.X, r.Y, r.Width, r.Height);
  }
  // All in one call, which sets the colour up once rather than for each rectangle.
  p.setPen(Qt::NoPen);
  p.setBrush(TraceColour(c));
  p.drawRects(wideRects_);
  p.setBrush(Qt::NoBrush);
}

void ChartPainter::PaintLimitBands(QPainter& p, const TimeMapping& time,
                                   const std::vector<OutsideStretch>& stretches) {
  const ChartGeometry& g = geometry_;
  const int bottom = g.PlotTop + g.PlotHeight;
  // Along the time axis, a band per channel (X lowest) under each stretch outside its limits, so
  // that an excursion shows even where its trace hides behind another.
  for (const OutsideStretch& s : stretches) {
    const int c = static_cast<int>(s.channel);
    // Cut to the plot's columns here: the SVG generator ignores the clip.
    const int x1 = std::max(time.X(s.start), g.PlotLeft);
    const int x2 = std::min(std::max(time.X(s.end), x1 + 1), g.PlotLeft + g.PlotWidth - 1);
    if (x1 <= x2) p.fillRect(x1, bottom - 3 * (c + 1), x2 - x1 + 1, 3, TraceColour(c));
  }
}

void ChartPainter::PaintLimitLines(QPainter& p, const QRect& clip, const tdatarec& rec,
                                   const FittedYRange& range) {
  const ChartGeometry& g = geometry_;
  const int bottom = g.PlotTop + g.PlotHeight;
  const int channels = DrawnChannels(rec, options_.magnitude);
  for (int c = 0; c < channels; ++c) {
    const ChannelLimits& limits = options_.display.limits[static_cast<FieldChannel>(c)];
    if (!limits.Set()) continue;
    const double shift = Reference(options_.display, c);
    const ValueMapping value(g, range.yMin + shift, range.yMax + shift);
    for (const bool upper : {false, true}) {
      const std::optional<double>& limit = upper ? limits.upper : limits.lower;
      if (!limit) continue;
      const int y = value.Y(*limit);
      if (y < g.PlotTop || y >= bottom) continue;
      // The whole width every time, so that the dashes stay in place when a strip is repainted.
      QPen pen(TraceColour(c), 1, Qt::DashLine, Qt::FlatCap);
      pen.setCosmetic(!scalableTraces_);
      p.setPen(pen);
      p.drawLine(g.PlotLeft, y, g.PlotLeft + g.PlotWidth - 1, y);
      const LimitLabel& label = LimitLabelOf(c, upper);
      const int x = g.PlotLeft + g.PlotWidth - 2 - label.width;
      const int baseline =
          y - 2 - descent_ < g.PlotTop + ascent_ ? y + 2 + ascent_ : y - 2 - descent_;
      if (!TextMeets(clip, x, baseline, label.width)) continue;
      p.setPen(ReadableOnWhite(TraceColour(c)));
      p.drawText(x, baseline, label.text);
    }
  }
}

const ChartPainter::LimitLabel& ChartPainter::LimitLabelOf(int channel, bool upper) {
  LimitLabel& label = limitLabels_[2 * static_cast<std::size_t>(channel) + (upper ? 1 : 0)];
  const ChannelLimits& limits = options_.display.limits[static_cast<FieldChannel>(channel)];
  const double limit = *(upper ? limits.upper : limits.lower);
  // Laid out again only when the limit, the unit or the separator changed.
  if (!label.laidOut || label.limit != limit || label.unit != options_.display.unit ||
      label.decimal != locale_.Decimal) {
    label.laidOut = true;
    label.limit = limit;
    label.unit = options_.display.unit;
    label.decimal = locale_.Decimal;
    label.text = QString::fromStdString(LimitLabelText(static_cast<FieldChannel>(channel), upper,
                                                       limit, label.unit, label.decimal));
    label.width = QFontMetrics(font_).horizontalAdvance(label.text);
  }
  return label;
}
