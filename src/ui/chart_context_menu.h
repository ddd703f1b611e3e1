#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "records/field_display.h"
#include "user_prompts.h"

class ChartHost;
class ChartView;
class QAction;
class QMenu;
class QPoint;

// The menu of the chart's plot area, opened by a right click there (the value-label column keeps
// the Y-scale menu) and by the Menu key or Shift+F10 in the chart: the statistics of the samples
// in view, the chart as an image, the |B| trace and clock time on the time axis (check marks),
// and the Y-scale menu as a submenu.
class ChartContextMenu : public QObject {
  Q_OBJECT
 public:
  // name gives the selected record's entry text in the record list, for titles and file names.
  ChartContextMenu(ChartView& chart, ChartHost& host, UserPrompts& prompts,
                   std::function<QString()> name);

  QMenu* Menu() const { return menu_; }
  // The unit, zero and limits the statistics show their values in, as the panel has them.
  void SetFieldDisplay(const FieldDisplay& display) { display_ = display; }
  // "Statistics of the view…": the statistics of the selected record's view in a modal dialog.
  void ShowStatistics();
  // "Copy chart image": the chart of the selected record's view as a PNG on the clipboard.
  void CopyChartImage();
  // "Save chart image…": PNG or SVG by the chosen filter, written whole or not at all.
  void SaveChartImage();

 private:
  void Popup(const QPoint& globalPos);
  QString Title() const;

  ChartView& chart_;
  ChartHost& host_;
  UserPrompts& prompts_;
  std::function<QString()> name_;
  QMenu* menu_;
  FieldDisplay display_;
};
