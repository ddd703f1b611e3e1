#pragma once

#include <QObject>

class ChartHost;
class ChartView;
class QAction;
class QMenu;
class QPoint;

// The menu of the chart's plot area, opened by a right click there (the value-label column keeps
// the Y-scale menu): "Statistics of the view…" shows the statistics of the samples in view.
class ChartContextMenu : public QObject {
  Q_OBJECT
 public:
  ChartContextMenu(ChartView& chart, ChartHost& host);

  QMenu* Menu() const { return menu_; }
  // Shows the statistics of the selected record's view window in a modal dialog.
  void ShowStatistics();

 private:
  void Popup(const QPoint& globalPos);

  ChartView& chart_;
  ChartHost& host_;
  QMenu* menu_;
  QAction* statistics_;
};
