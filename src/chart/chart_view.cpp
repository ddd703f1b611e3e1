#include "chart/chart_view.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "chart/chart_labels.h"
#include "chart/chart_mapping.h"
#include "chart/chart_navigation.h"
#include "records/datarec.h"
#include "records/trace_colours.h"

namespace {
// The Y-scale menu's choosing items; the index is the scale mode.
constexpr const char* ScaleCaptions[7] = {
    "auto",     "-20..+20 mT", "-200..+200 mT", "-2000..+2000 mT",
    "0..20 mT", "0..200 mT",   "0..2000 mT"};

// Smallest index whose sample is drawn in column x or right of it (Count when none is), by
// bisection over the sample times, which do not decrease.
int FirstIndexAtColumn(const tdatarec& rec, const TimeMapping& time, int x) {
  int lo = 0;
  int hi = rec.Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (time.X(rec.RelTime(mid)) < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}
}  // namespace

ChartView::ChartView(ChartHost& host, QWidget* parent)
    : QWidget(parent), host_(host), menu_(new QMenu(this)) {
  setObjectName("PaintBox2");
  setFixedSize(ChartWidth, ChartHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);

  QAction* title = menu_->addAction("Y scale");
  title->setObjectName("Scale1");
  title->setEnabled(false);
  menu_->addSeparator()->setObjectName("N1");
  for (int tag = 0; tag < 7; ++tag) {
    QAction* item = menu_->addAction(ScaleCaptions[tag]);
    item->setObjectName(tag == 0 ? QString("auto1") : QString("r%1").arg(tag));
    item->setCheckable(true);
    item->setData(tag);
    connect(item, &QAction::triggered, this, [this, tag] { auto1Click(tag); });
    scaleItems_[static_cast<std::size_t>(tag)] = item;
  }
}

ChartView::~ChartView() = default;

QColor ChartView::TraceColour(int channel) {
  return QColor(static_cast<QRgb>(TraceRgb[static_cast<std::size_t>(std::clamp(channel, 0, 2))]));
}

QPen ChartView::TracePen(int channel) {
  QPen pen(TraceColour(channel), 1, Qt::SolidLine, Qt::SquareCap);
  pen.setCosmetic(true);
  return pen;
}

void ChartView::SetLocaleSeparators(const LocaleSeparators& locale) {
  locale_ = locale;
  update();
}

const ChartGeometry& ChartView::Geometry() {
  EnsureLayout();
  return geometry_;
}

void ChartView::EnsureLayout() {
  if (geometry_.Measured()) return;
  // The font is inherited from the window; the layout is measured once and then kept.
  const QFontMetrics fm = fontMetrics();
  geometry_ = ComputeLayout(width(), height(), fm.horizontalAdvance(QStringLiteral("mT 99.99")),
                            fm.height());
}

QRect ChartView::PlotRect() const {
  return QRect(geometry_.PlotLeft, geometry_.PlotTop, geometry_.PlotWidth, geometry_.PlotHeight);
}

void ChartView::RepaintWhole() {
  update();
}

void ChartView::CancelSelection() {
  if (selStartX_ == -1) return;
  UpdateSelectionColumn(selStartX_);
  UpdateSelectionColumn(selEndX_);
  selStartX_ = -1;
}

void ChartView::FollowLive() {
  tdatarec* live = host_.LiveRecord();
  if (live == nullptr || host_.SelectedIndex() != 0) return;
  EnsureLayout();
  const LiveRepaint r = FollowLiveRecord(*live, geometry_);
  if (r.What == LiveRepaint::Kind::Whole) {
    update();
  } else if (r.What == LiveRepaint::Kind::Strip) {
    const QRect strip = QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)) & rect();
    if (!strip.isEmpty()) update(strip);
  }
}

void ChartView::Page(bool (*step)(tdatarec&, int)) {
  tdatarec* rec = host_.SelectedRecord();
  if (rec != nullptr && step(*rec, Geometry().PlotWidth)) update();
}

void ChartView::BitBtn2Click() {
  Page(GoToStart);
}
void ChartView::BitBtn3Click() {
  Page(PageBack);
}
void ChartView::BitBtn4Click() {
  Page(StepBack);
}
void ChartView::BitBtn5Click() {
  Page(StepForward);
}
void ChartView::BitBtn6Click() {
  Page(PageForward);
}
void ChartView::BitBtn7Click() {
  Page(GoToEnd);
}

void ChartView::SpeedButton1Click(bool down) {
  tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr || rec == host_.LiveRecord()) return;
  if (ToggleWholeRecord(*rec, down, Geometry().PlotWidth)) update();
}

QMenu* ChartView::PopupMenu1() const {
  return menu_;
}

void ChartView::auto1Click(int tag) {
  tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr || rec->ScaleMode() == tag) return;
  rec->SetScaleMode(tag);
  update();
}

void ChartView::UpdateSelectionColumn(int x) {
  update(QRect(x, geometry_.PlotTop, 1, geometry_.PlotHeight));
}

void ChartView::PaintBox2MouseDown(Qt::MouseButton button, int x, int) {
  if (button != Qt::LeftButton) return;
  const tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr || rec == host_.LiveRecord() || rec->Count() == 0 || rec->FixedTimeScale())
    return;
  EnsureLayout();
  if (x < geometry_.PlotLeft || x > geometry_.PlotLeft + geometry_.PlotWidth) return;
  // Both edges start in the same column, where their two XOR lines cancel out.
  selStartX_ = x;
  selEndX_ = x;
}

void ChartView::PaintBox2MouseMove(int x, int) {
  if (selStartX_ == -1 || x < geometry_.PlotLeft || x > geometry_.PlotLeft + geometry_.PlotWidth)
    return;
  if (x == selEndX_) return;
  UpdateSelectionColumn(selEndX_);
  selEndX_ = x;
  UpdateSelectionColumn(selEndX_);
}

void ChartView::PaintBox2MouseUp(Qt::MouseButton button, int x, int y) {
  if (button == Qt::LeftButton && selStartX_ != -1) {
    UpdateSelectionColumn(selStartX_);
    UpdateSelectionColumn(selEndX_);
    // The release column counts even outside the plot area.
    selEndX_ = x;
    const int start = selStartX_;
    selStartX_ = -1;
    if (selEndX_ == start) return;
    tdatarec* rec = host_.SelectedRecord();
    if (rec != nullptr && ZoomToColumns(*rec, geometry_, start, selEndX_)) update();
    return;
  }
  if (button != Qt::RightButton) return;
  const tdatarec* rec = host_.SelectedRecord();
  EnsureLayout();
  if (rec == nullptr) return;
  if (x >= geometry_.PlotLeft) {
    // The plot area's own menu, but not in the middle of a zoom drag.
    if (selStartX_ == -1 && PlotRect().contains(x, y)) {
      emit PlotMenuRequested(mapToGlobal(QPoint(x, y)));
    }
    return;
  }
  for (int tag = 0; tag < 7; ++tag) {
    scaleItems_[static_cast<std::size_t>(tag)]->setChecked(rec->ScaleMode() == tag);
  }
  menu_->popup(mapToGlobal(QPoint(x, y)));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  PaintBox2MouseDown(event->button(), at.x(), at.y());
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  PaintBox2MouseMove(at.x(), at.y());
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  PaintBox2MouseUp(event->button(), at.x(), at.y());
}

void ChartView::paintEvent(QPaintEvent* event) {
  const QRect clip = event->rect();
  QPainter p(this);
  p.fillRect(clip, Qt::white);
  EnsureLayout();
  const ChartGeometry& g = geometry_;
  const QFontMetrics fm = fontMetrics();
  const int dw = fm.horizontalAdvance(QLatin1Char('9'));
  const int dh = fm.height();

  // Axes and ticks, 1-pixel black lines; the two axes meet in the corner.
  const int axisRow = g.PlotTop + g.PlotHeight + 1;
  p.fillRect(g.PlotLeft - 1, g.PlotTop, 1, g.PlotHeight + 1, Qt::black);
  p.fillRect(g.PlotLeft - 1, axisRow, g.PlotWidth + 1, 1, Qt::black);
  for (int i = 0; i <= 4; ++i) {
    p.fillRect(g.PlotLeft - dw / 3, g.ValueTickRow(i), dw / 3, 1, Qt::black);
  }
  for (int i = 0; i <= 7; ++i) {
    p.fillRect(g.TimeTickColumn(i), axisRow, 1, dh / 4, Qt::black);
  }

  if (host_.SelectedIndex() == -1) return;
  const tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr) return;
  PaintLabels(p, *rec);

  if (!g.PlotAreaMeets(clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1)) return;
  const QColor last = PlotRecord(p, rec, clip.left(), clip.right() + 1);
  if (selStartX_ != -1) PaintSelection(p, last);
}

void ChartView::PaintLabels(QPainter& p, const tdatarec& rec) {
  const ChartGeometry& g = geometry_;
  const QFontMetrics fm = fontMetrics();
  const int dw = fm.horizontalAdvance(QLatin1Char('9'));
  const int dh = fm.height();
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(dw, fm.ascent(), QStringLiteral("mT"));

  for (int i = 0; i <= 4; ++i) {
    const QString text = QString::fromStdString(FormatValueLabel(
        ValueLabelValue(rec.YMin(), rec.GridStep(), i), rec.GridStep(), locale_.Decimal));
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

QColor ChartView::PlotRecord(QPainter& p, const tdatarec* rec, int clipLeft, int clipRight) {
  QColor last = Qt::black;
  if (rec == nullptr || rec->Count() == 0) return last;
  const ChartGeometry& g = geometry_;
  const TimeMapping time = RecordTimeMapping(*rec, g);
  const ValueMapping value(g, rec->YMin(), rec->YMax());
  // A window or a Y range of zero width (only from a foreign file) cannot be mapped.
  if (!time.Usable() || !value.Usable()) return last;

  p.save();
  p.setClipRect(PlotRect());
  // Every sample whose column lies in the repainted columns, plus the last one left of them and
  // the first one right of them for the segments that cross the edges: so a strip comes out
  // exactly as the same columns of a whole repaint, however many samples share a column.
  const int first = std::max(FirstIndexAtColumn(*rec, time, clipLeft) - 1, 0);
  const int lastIndex = std::min(FirstIndexAtColumn(*rec, time, clipRight), rec->Count() - 1);
  columns_.clear();
  for (int j = first; j <= lastIndex; ++j) columns_.push_back(time.X(rec->RelTime(j)));

  const int channels = std::min(rec->ChannelCount(), 3);
  for (int c = 0; c < channels; ++c) {
    trace_.Clear();
    for (int j = first; j <= lastIndex; ++j) {
      trace_.Add(columns_[static_cast<std::size_t>(j - first)], value.Y(rec->SampleValue(j, c)));
    }
    last = TraceColour(c);
    const std::vector<PixelSegment>& segments = trace_.Segments();
    if (segments.empty()) continue;
    lines_.resize(static_cast<qsizetype>(segments.size()));
    for (std::size_t k = 0; k < segments.size(); ++k) {
      const PixelSegment& s = segments[k];
      lines_[static_cast<qsizetype>(k)] = QLine(s.X1, s.Y1, s.X2, s.Y2);
    }
    p.setPen(TracePen(c));
    p.drawLines(lines_);
  }
  p.restore();
  return last;
}

void ChartView::PaintSelection(QPainter& p, const QColor& colour) {
  // Exclusive-or lines: a line drawn twice in the same column vanishes, as right after the press.
  p.save();
  p.setClipRect(PlotRect());
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.fillRect(selStartX_, geometry_.PlotTop, 1, geometry_.PlotHeight, colour);
  p.fillRect(selEndX_, geometry_.PlotTop, 1, geometry_.PlotHeight, colour);
  p.restore();
}
