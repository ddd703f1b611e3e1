#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QTableWidget;
class tdatarec;

// The statistics of the samples a view shows: the time span, one table row per channel (and the
// magnitude of three axes), and "Copy", which puts the table on the clipboard as TAB-separated
// text, the same text that --stats prints.
class StatisticsDialog : public QDialog {
  Q_OBJECT
 public:
  // The samples of rec whose relative times lie in [from, to] (days).
  StatisticsDialog(const tdatarec& rec, double from, double to, QWidget* parent = nullptr);

  const QString& TableText() const { return text_; }

 private:
  QString text_;
};
