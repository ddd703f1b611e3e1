#pragma once

#include <QDialog>
#include <QString>

#include "core/locale_separators.h"
#include "records/field_display.h"

class tdatarec;

// The statistics of the samples a view shows: the time span, one table row per channel (and the
// magnitude of three axes) with units in the headings and values at the meter's resolution plus
// one digit, and "Copy", which puts that table on the clipboard as TAB-separated text with the
// locale's decimal separator, ready to paste into a spreadsheet. The values are in the display's
// unit and, while it is relative, differences from its zero; for each channel with limits the
// table adds the samples and the seconds outside them.
class StatisticsDialog : public QDialog {
  Q_OBJECT
 public:
  // The samples of rec whose relative times lie in [from, to] (days).
  StatisticsDialog(const tdatarec& rec, double from, double to, const LocaleSeparators& locale,
                   QWidget* parent = nullptr, const FieldDisplay& display = {});

  const QString& TableText() const { return text_; }

 private:
  QString text_;
};
