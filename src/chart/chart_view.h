#pragma once

#include <QWidget>

class QMenu;
class tdatarec;

// What the chart needs of the main window: the record list's selection and the live record.
class ChartHost {
 public:
  virtual ~ChartHost() = default;
  virtual int SelectedIndex() const = 0;           // -1 when nothing is selected
  virtual tdatarec* SelectedRecord() const = 0;    // null when nothing is selected
  virtual tdatarec* LiveRecord() const = 0;        // null when there is no live record
};

// The chart of the selected record (the paint box "PaintBox2" inside the white chart panel).
// It paints and routes mouse events; the arithmetic lives in the pure chart functions.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  ChartView(ChartHost& host, QWidget* parent = nullptr);
  ~ChartView() override;

  // After a live sample was appended: scroll, repaint whole, or repaint the new strip only.
  void FollowLive();
  // Repaints the whole chart (after the selection, the view or the Y scale changed).
  void RepaintWhole();
  // Drops an open zoom selection (the record list's selection changed).
  void CancelSelection();

  // Paging buttons "|<", "<<", "<", ">", ">>", ">|" and the "|<-->|" toggle (down = whole record).
  void BitBtn2Click();
  void BitBtn3Click();
  void BitBtn4Click();
  void BitBtn5Click();
  void BitBtn6Click();
  void BitBtn7Click();
  void SpeedButton1Click(bool down);

  QMenu* PopupMenu1() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ChartHost& host_;
  QMenu* menu_;
};
