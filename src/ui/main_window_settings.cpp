// What the main window remembers between runs: its size and place (maximised or not), the Y scale
// chosen for live records and the chart's choices. The dialogs' folders and filters are remembered
// by the prompts.
#include <QGuiApplication>
#include <QScreen>

#include "main_window.h"
#include "window_settings.h"

void TForm1::RestorePlacement() {
  if (settings_ == nullptr) return;
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.append(screen->availableGeometry());
  }
  const WindowPlacement placement =
      RestoredPlacement(settings_->Geometry(), screens, minimumSize(), maximumSize());
  if (placement.size) resize(*placement.size);
  if (placement.position) {
    move(*placement.position);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centred as at a first start, at the size it now has.
    move(screen->availableGeometry().center() - rect().center());
  }
  // Shown maximised; the size and place above are where it returns to.
  if (settings_->Maximised()) setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::StorePlacement() {
  if (settings_ == nullptr) return;
  if (isMaximized()) {
    // The frame's place before maximising: the normal geometry is the client area's, so the
    // frame keeps the offset of the window's decoration.
    const QRect normal = normalGeometry();
    settings_->SetGeometry(QRect(normal.topLeft() - (geometry().topLeft() - pos()), normal.size()));
  } else {
    settings_->SetGeometry(QRect(pos(), size()));
  }
  settings_->SetMaximised(isMaximized());
}

void TForm1::RememberLiveScale(int mode) {
  if (settings_ != nullptr && liveRecord_ != nullptr && SelectedRecord() == liveRecord_) {
    settings_->SetLiveScaleMode(mode);
  }
}

void TForm1::RestoreChartChoices() {
  if (settings_ == nullptr) return;
  chart_->SetMagnitudeTrace(settings_->ChartMagnitudeTrace());
  chart_->SetClockTime(settings_->ChartClockTime());
  connect(chart_, &ChartView::MagnitudeTraceChanged, this,
          [this](bool shown) { settings_->SetChartMagnitudeTrace(shown); });
  connect(chart_, &ChartView::ClockTimeChanged, this,
          [this](bool shown) { settings_->SetChartClockTime(shown); });
}
