#include "chart/chart_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <algorithm>

#include "chart/chart_mapping.h"
#include "chart/chart_navigation.h"
#include "chart/chart_value_tip.h"
#include "records/datarec.h"

namespace {
// The Y-scale menu's choosing items; the index is the scale mode.
constexpr const char* ScaleCaptions[7] = {
    "auto",     "-20..+20 mT", "-200..+200 mT", "-2000..+2000 mT",
    "0..20 mT", "0..200 mT",   "0..2000 mT"};

}  // namespace

ChartView::ChartView(ChartHost& host, QWidget* parent)
    : QWidget(parent), host_(host), menu_(new QMenu(this)) {
  setObjectName("PaintBox2");
  resize(ChartWidth, ChartHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);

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
  menu_->setTitle("Y scale");
  // The check marks follow the selected record wherever the menu is opened from.
  connect(menu_, &QMenu::aboutToShow, this, [this] {
    const tdatarec* rec = host_.SelectedRecord();
    for (int tag = 0; tag < 7; ++tag) {
      scaleItems_[static_cast<std::size_t>(tag)]->setChecked(rec != nullptr &&
                                                             rec->ScaleMode() == tag);
    }
  });
}

ChartView::~ChartView() = default;

void ChartView::SetLocaleSeparators(const LocaleSeparators& locale) {
  locale_ = locale;
  if (painter_) painter_->SetLocaleSeparators(locale_);
  update();
}

void ChartView::SetFieldDisplay(const FieldDisplay& display) {
  options_.display = display;
  if (painter_) painter_->SetOptions(options_);
  update();
}

void ChartView::SetMagnitudeTrace(bool shown) {
  if (options_.magnitude == shown) return;
  options_.magnitude = shown;
  if (painter_) painter_->SetOptions(options_);
  update();
  emit MagnitudeTraceChanged(shown);
}

void ChartView::SetClockTime(bool shown) {
  if (options_.clockTime == shown) return;
  options_.clockTime = shown;
  if (painter_) painter_->SetOptions(options_);
  update();
  emit ClockTimeChanged(shown);
}

const ChartGeometry& ChartView::Geometry() {
  EnsureLayout();
  return geometry_;
}

void ChartView::EnsureLayout() {
  if (painter_ && painter_->Size() == size()) return;
  // The font is inherited from the window; the layout is measured anew for each size.
  painter_.emplace(font(), width(), height());
  painter_->SetLocaleSeparators(locale_);
  painter_->SetOptions(options_);
  geometry_ = painter_->Geometry();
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
  // A range the chart fits itself (zeroed reading, |B|) changes the labels and every trace.
  if (r.What == LiveRepaint::Kind::Whole ||
      (r.What == LiveRepaint::Kind::Strip && painter_->RangeChangedSinceLastPaint(*live))) {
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

void ChartView::ZoomInClick() {
  tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr || rec == host_.LiveRecord()) return;
  if (ZoomIn(*rec, Geometry())) update();
}

void ChartView::ZoomOutClick() {
  tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr || rec == host_.LiveRecord()) return;
  if (ZoomOut(*rec, Geometry())) update();
}

QMenu* ChartView::PopupMenu1() const {
  return menu_;
}

void ChartView::auto1Click(int tag) {
  tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr || rec->ScaleMode() == tag) return;
  rec->SetScaleMode(tag);
  update();
  emit ScaleModeChosen(tag);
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
  menu_->popup(mapToGlobal(QPoint(x, y)));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (keyboardFocus_) {
    keyboardFocus_ = false;
    update();
  }
  const QPoint at = event->position().toPoint();
  PaintBox2MouseDown(event->button(), at.x(), at.y());
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  PaintBox2MouseMove(at.x(), at.y());
  // Qt hides the tip itself on a press and when the mouse leaves; a drag must not bring it back.
  if (event->buttons() == Qt::NoButton && selStartX_ == -1) {
    ShowValueTip(at);
  } else {
    QToolTip::hideText();
  }
}

void ChartView::ShowValueTip(const QPoint& at) {
  EnsureLayout();
  const tdatarec* rec = host_.SelectedIndex() == -1 ? nullptr : host_.SelectedRecord();
  if (rec == nullptr || rec->Count() == 0 || !PlotRect().contains(at)) {
    QToolTip::hideText();
    return;
  }
  const TimeMapping time = RecordTimeMapping(*rec, geometry_);
  if (!time.Usable()) {
    QToolTip::hideText();
    return;
  }
  ShowTipOf(*rec, NearestSampleIndex(*rec, time.TimeAt(at.x())), at);
}

void ChartView::ShowTipOf(const tdatarec& rec, int i, const QPoint& at) {
  // Beside the pointer, so that the tip never sits under it and takes its events. Black and the
  // trace colours on white, as on the chart: a dark theme's tooltip colours would hide them.
  const QString text = QStringLiteral(
                           "<table bgcolor=\"#ffffff\" cellpadding=\"3\"><tr><td>"
                           "<font color=\"#000000\">%1</font></td></tr></table>")
                           .arg(ValueTipText(rec, i, locale_, options_));
  QToolTip::showText(mapToGlobal(at + QPoint(16, 16)), text, this);
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const int key = event->key();
  if (key == Qt::Key_Menu || (key == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
    OpenMenuByKeyboard();
    return;
  }
  if (mods == Qt::ShiftModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
    StepValueTip(key == Qt::Key_Left ? -1 : 1);
    return;
  }
  // Paging as the buttons below the chart do; a paged view drops the keyboard's value tip.
  static const struct {
    int key;
    Qt::KeyboardModifiers mods;
    void (ChartView::*command)();
  } kCommands[] = {
      {Qt::Key_Home, Qt::NoModifier, &ChartView::BitBtn2Click},
      {Qt::Key_PageUp, Qt::NoModifier, &ChartView::BitBtn3Click},
      {Qt::Key_Left, Qt::ControlModifier, &ChartView::BitBtn3Click},
      {Qt::Key_Left, Qt::NoModifier, &ChartView::BitBtn4Click},
      {Qt::Key_Right, Qt::NoModifier, &ChartView::BitBtn5Click},
      {Qt::Key_Right, Qt::ControlModifier, &ChartView::BitBtn6Click},
      {Qt::Key_PageDown, Qt::NoModifier, &ChartView::BitBtn6Click},
      {Qt::Key_End, Qt::NoModifier, &ChartView::BitBtn7Click},
  };
  for (const auto& c : kCommands) {
    if (key == c.key && mods == c.mods) {
      tipSample_ = -1;
      QToolTip::hideText();
      (this->*c.command)();
      return;
    }
  }
  // Zoom with + and - of either keyboard, with or without Ctrl; Shift is how some layouts type +.
  if (!(mods & Qt::AltModifier)) {
    if (key == Qt::Key_Plus || key == Qt::Key_Equal) {
      tipSample_ = -1;
      ZoomInClick();
      return;
    }
    if (key == Qt::Key_Minus) {
      tipSample_ = -1;
      ZoomOutClick();
      return;
    }
  }
  // The chart's own choices, as its menu toggles them.
  if (key == Qt::Key_B && mods == Qt::NoModifier) {
    SetMagnitudeTrace(!options_.magnitude);
    return;
  }
  if (key == Qt::Key_T && mods == Qt::NoModifier) {
    SetClockTime(!options_.clockTime);
    return;
  }
  if (key == Qt::Key_W && mods == Qt::NoModifier) {
    tipSample_ = -1;
    emit WholeRecordKeyPressed();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  // The mouse's menus open on the right button's release; the platform's keyboard request (the
  // Menu key) opens the plot area's menu.
  if (event->reason() == QContextMenuEvent::Keyboard) OpenMenuByKeyboard();
}

void ChartView::OpenMenuByKeyboard() {
  EnsureLayout();
  if (host_.SelectedRecord() == nullptr || QApplication::activePopupWidget() != nullptr) return;
  emit PlotMenuRequested(mapToGlobal(PlotRect().center()));
}

void ChartView::StepValueTip(int step) {
  EnsureLayout();
  const tdatarec* rec = host_.SelectedIndex() == -1 ? nullptr : host_.SelectedRecord();
  tipSample_ = rec == nullptr ? -1 : StepSampleInView(*rec, geometry_, tipSample_, step);
  if (tipSample_ < 0) {
    QToolTip::hideText();
    return;
  }
  const int x = RecordTimeMapping(*rec, geometry_).X(rec->RelTime(tipSample_));
  ShowTipOf(*rec, tipSample_, QPoint(x, geometry_.PlotTop + geometry_.PlotHeight / 2));
}

void ChartView::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = event->reason() == Qt::TabFocusReason ||
                   event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason;
  if (keyboardFocus_) update();
  QWidget::focusInEvent(event);
}

void ChartView::focusOutEvent(QFocusEvent* event) {
  tipSample_ = -1;
  if (keyboardFocus_) update();
  keyboardFocus_ = false;
  QWidget::focusOutEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  PaintBox2MouseUp(event->button(), at.x(), at.y());
}

void ChartView::paintEvent(QPaintEvent* event) {
  EnsureLayout();
  QPainter p(this);
  painter_->SetTextColour(palette().color(QPalette::WindowText));
  const tdatarec* rec = host_.SelectedIndex() == -1 ? nullptr : host_.SelectedRecord();
  const QRect clip = event->rect();
  const QColor last = painter_->Paint(p, clip, rec);
  // The selection lines come with the traces: only where the repaint reaches the plot area.
  if (rec != nullptr && selStartX_ != -1 &&
      geometry_.PlotAreaMeets(clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1)) {
    PaintSelection(p, last);
  }
  if (keyboardFocus_ && hasFocus()) {
    // A dotted frame round the chart's edge shows where the keys go.
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void ChartView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The plot's columns move with a new layout: a zoom selection would no longer mark its times.
  if (painter_ && painter_->Size() != size()) selStartX_ = -1;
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
