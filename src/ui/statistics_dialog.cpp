#include "ui/statistics_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "records/datarec.h"
#include "records/value_format.h"
#include "records/view_statistics.h"

StatisticsDialog::StatisticsDialog(const tdatarec& rec, double from, double to, QWidget* parent)
    : QDialog(parent) {
  setObjectName("StatisticsDialog");
  setWindowTitle("Statistics of the view");
  const auto stats = ComputeStatistics(rec, SamplesBetween(rec, from, to));
  text_ = QString::fromStdString(StatisticsTable(stats));

  constexpr LocaleSeparators Relative{'.', ':'};
  auto* span = new QLabel(QString("View %1 .. %2")
                              .arg(QString::fromStdString(FormatTimeOfDay(from, Relative)),
                                   QString::fromStdString(FormatTimeOfDay(to, Relative))),
                          this);
  span->setObjectName("span");

  // The table shows the very fields that Copy puts on the clipboard.
  QStringList lines = text_.split('\n', Qt::SkipEmptyParts);
  const QStringList heading = lines.takeFirst().split('\t');
  auto* table =
      new QTableWidget(static_cast<int>(lines.size()), static_cast<int>(heading.size()), this);
  table->setObjectName("table");
  table->setHorizontalHeaderLabels(heading);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int r = 0; r < lines.size(); ++r) {
    const QStringList fields = lines[r].split('\t');
    for (int c = 0; c < fields.size(); ++c) {
      auto* item = new QTableWidgetItem(fields[c]);
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(r, c, item);
    }
  }
  table->resizeColumnsToContents();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* copy = buttons->addButton("Copy", QDialogButtonBox::ActionRole);
  copy->setObjectName("copy");
  connect(copy, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(text_); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(span);
  layout->addWidget(table);
  layout->addWidget(buttons);
  // Wide enough for every column without scrolling.
  int width = table->frameWidth() * 2;
  for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
  int height = table->horizontalHeader()->height() + table->frameWidth() * 2;
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  table->setMinimumSize(width, height);
}
