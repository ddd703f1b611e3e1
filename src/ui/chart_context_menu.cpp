/*
 * Builds the plot area's popup menu and carries out its commands. Each command first asks the host
 * for the selected record and does nothing without one. The two image commands draw through the
 * chart image functions with the chart's present size, locale and options, then hand the bytes to
 * the clipboard or to an atomic file writer. The check marks are tied to the chart by signals in
 * both directions, so menu and chart can each change the setting.
 */
#include "ui/chart_context_menu.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <algorithm>

#include "chart/chart_image.h"
#include "chart/chart_image_formats.h"
#include "chart/chart_mapping.h"
#include "chart/chart_view.h"
#include "records/atomic_file.h"
#include "records/datarec.h"
#include "ui/file_names.h"
#include "ui/statistics_dialog.h"

// The chart is the Qt parent of both this object and the menu, so they are destroyed with it. host
// and prompts are held by reference and must outlive this object.
ChartContextMenu::ChartContextMenu(ChartView& chart, ChartHost& host, UserPrompts& prompts,
                                   std::function<QString()> name)
    : QObject(&chart),
      chart_(chart),
      host_(host),
      prompts_(prompts),
      name_(std::move(name)),
      menu_(new QMenu(&chart)) {
  menu_->setObjectName("PlotMenu");
  const struct {
    const char* name;
    const char* text;
    void (ChartContextMenu::*command)();
  } entries[] = {
      {"statistics1", "Statistics of the view\u2026", &ChartContextMenu::ShowStatistics},
      {"copyimage1", "Copy chart image", &ChartContextMenu::CopyChartImage},
      {"saveimage1", "Save chart image\u2026", &ChartContextMenu::SaveChartImage},
  };
  for (const auto& entry : entries) {
    QAction* action = menu_->addAction(QString::fromUtf8(entry.text));
    action->setObjectName(entry.name);
    connect(action, &QAction::triggered, this, entry.command);
  }
  // The chart's choices, checked as the chart has them; the chart's keys B and T do the same.
  menu_->addSeparator();
  const struct {
    const char* name;
    const char* text;
    void (ChartView::*set)(bool);
    void (ChartView::*changed)(bool);
  } choices[] = {
      {"magnitude1", "|B| trace\tB", &ChartView::SetMagnitudeTrace,
       &ChartView::MagnitudeTraceChanged},
      {"clocktime1", "Clock time on the time axis\tT", &ChartView::SetClockTime,
       &ChartView::ClockTimeChanged},
  };
  // The text after the tab is shown in the menu's shortcut column without registering a key.
  for (const auto& choice : choices) {
    QAction* action = menu_->addAction(QString::fromUtf8(choice.text));
    action->setObjectName(choice.name);
    action->setCheckable(true);
    connect(action, &QAction::toggled, &chart, choice.set);
    // This does not loop back endlessly: setChecked emits toggled only when the state really
    // changes.
    connect(&chart, choice.changed, action, &QAction::setChecked);
  }
  // The Y-scale menu of the value labels too, so that the keyboard's menu reaches it.
  menu_->addSeparator();
  // addMenu does not take ownership, so the submenu still belongs to whoever owned it before.
  menu_->addMenu(chart.PopupMenu1());
  connect(&chart, &ChartView::PlotMenuRequested, this, &ChartContextMenu::Popup);
}

void ChartContextMenu::Popup(const QPoint& globalPos) {
  menu_->popup(globalPos);
}

// Dereferences the selected record unchecked; callers test it for null first.
QString ChartContextMenu::Title() const {
  return ChartImageTitle(name_().trimmed(), *host_.SelectedRecord());
}

void ChartContextMenu::ShowStatistics() {
  const tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr) return;
  // The span the plot area shows, by the mapping the traces are drawn with.
  const TimeMapping time = RecordTimeMapping(*rec, chart_.Geometry());
  StatisticsDialog dialog(*rec, time.StartTime(), time.EndTime(), chart_.Locale(), chart_.window(),
                          display_);
  dialog.exec();
}

void ChartContextMenu::CopyChartImage() {
  const tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr) return;
  // The image is decoded from the same PNG bytes, so both clipboard forms show the same picture.
  const QByteArray png =
      ChartPng(*rec, Title(), ChartImageSize(chart_.size()), chart_.Locale(), chart_.Options());
  QImage image;
  if (png.isEmpty() || !image.loadFromData(png, "PNG")) {
    prompts_.ShowError("Cannot draw the chart image");
    return;
  }
  // Both forms: programs that paste files take the PNG bytes, the others the image.
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/png"), png);
  data->setImageData(image);
  // The clipboard takes ownership of data, which is why it is not deleted here and is created
  // after the last early return.
  QGuiApplication::clipboard()->setMimeData(data);
}

void ChartContextMenu::SaveChartImage() {
  const tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr) return;
  UserPrompts::FileDialog dialog;
  dialog.title = "Save chart image";
  const std::vector<ChartImageFormat>& formats = ChartImageFormats();
  // A typed extension of a kind decides the kind; the filter only fills in a missing extension.
  std::vector<std::vector<std::string>> typed;
  // filters and typed are filled in the order of formats, so index i in each of them belongs to
  // filter i + 1.
  for (const ChartImageFormat& format : formats) {
    dialog.filters.push_back({format.caption, "*" + format.extension});
    typed.push_back({format.extension});
  }
  dialog.filterIndex = 1;
  dialog.fileName = name_().trimmed().toStdString();
  const auto choice = prompts_.AskSaveFile(dialog);
  if (!choice) return;
  // Filter numbers count from 1; a 0 from the dialog becomes 1 and a number past the end becomes
  // the last. This needs at least one format.
  const int chosen = std::clamp(choice->filterIndex, 1, static_cast<int>(formats.size()));
  const std::string fileName = WithFilterExtension(
      choice->fileName, dialog.filters[static_cast<std::size_t>(chosen - 1)].pattern);
  // With the ".png" filter chosen, "plot" has become "plot.png" by now, while a typed "plot.svg"
  // selects the format whose extension is ".svg".
  const ChartImageFormat& format =
      formats[static_cast<std::size_t>(FilterOfTypedName(fileName, typed, chosen) - 1)];
  // Drawing comes before the file is opened, so a failed drawing leaves an existing file
  // untouched.
  const QByteArray bytes =
      format.draw(*rec, Title(), ChartImageSize(chart_.size()), chart_.Locale(), chart_.Options());
  if (bytes.isEmpty()) {
    prompts_.ShowError("Cannot draw the chart image");
    return;
  }
  AtomicFileWriter file;
  // The short circuit keeps Commit from running after a failed open or write, and ErrorText then
  // tells of the step that failed.
  if (!file.Open(fileName) ||
      !file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.Commit()) {
    prompts_.ShowError("Cannot save " + fileName + ": " + file.ErrorText());
  }
}
