#include "ui/chart_context_menu.h"

#include <QMenu>

#include "chart/chart_mapping.h"
#include "chart/chart_view.h"
#include "records/datarec.h"
#include "ui/statistics_dialog.h"

ChartContextMenu::ChartContextMenu(ChartView& chart, ChartHost& host)
    : QObject(&chart), chart_(chart), host_(host), menu_(new QMenu(&chart)) {
  menu_->setObjectName("PlotMenu");
  statistics_ = menu_->addAction(QString::fromUtf8("Statistics of the view\u2026"));
  statistics_->setObjectName("statistics1");
  connect(statistics_, &QAction::triggered, this, &ChartContextMenu::ShowStatistics);
  connect(&chart, &ChartView::PlotMenuRequested, this, &ChartContextMenu::Popup);
}

void ChartContextMenu::Popup(const QPoint& globalPos) {
  menu_->popup(globalPos);
}

void ChartContextMenu::ShowStatistics() {
  const tdatarec* rec = host_.SelectedRecord();
  if (rec == nullptr) return;
  // The span the plot area shows, by the mapping the traces are drawn with.
  const TimeMapping time = RecordTimeMapping(*rec, chart_.Geometry());
  StatisticsDialog dialog(*rec, time.StartTime(), time.EndTime(), chart_.window());
  dialog.exec();
}
