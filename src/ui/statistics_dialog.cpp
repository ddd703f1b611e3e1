#include "ui/statistics_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "records/datarec.h"
#include "records/value_format.h"
#include "records/view_statistics.h"

namespace {

// A heading on two lines, so that the table stays narrow: "Min [mT]" -> "Min\n[mT]",
// "Time of min" -> "Time of\nmin".
QString TwoLineHeading(const std::string& heading) {
  QString text = QString::fromStdString(heading);
  const qsizetype unit = text.indexOf(" [");
  if (unit > 0) return text.replace(unit, 1, '\n');
  const qsizetype last = text.lastIndexOf(' ');
  if (last > 0) text[last] = '\n';
  return text;
}

}  // namespace

StatisticsDialog::StatisticsDialog(const tdatarec& rec, double from, double to,
                                   const LocaleSeparators& locale, QWidget* parent)
    : QDialog(parent) {
  setObjectName("StatisticsDialog");
  setWindowTitle("Statistics of the view");
  const ReadableStatistics stats =
      ReadableStatisticsTable(ComputeStatistics(rec, SamplesBetween(rec, from, to)), locale);
  text_ = QString::fromStdString(stats.Text());

  auto* span = new QLabel(QString("View %1 .. %2")
                              .arg(QString::fromStdString(FormatTimeOfDay(from, locale)),
                                   QString::fromStdString(FormatTimeOfDay(to, locale))),
                          this);
  span->setObjectName("span");

  // The table shows the very fields that Copy puts on the clipboard.
  auto* table = new QTableWidget(static_cast<int>(stats.Rows.size()),
                                 static_cast<int>(stats.Headings.size()), this);
  table->setObjectName("table");
  QStringList headings;
  for (const std::string& h : stats.Headings) headings << TwoLineHeading(h);
  table->setHorizontalHeaderLabels(headings);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (std::size_t r = 0; r < stats.Rows.size(); ++r) {
    for (std::size_t c = 0; c < stats.Rows[r].size(); ++c) {
      auto* item = new QTableWidgetItem(QString::fromStdString(stats.Rows[r][c]));
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table->setItem(static_cast<int>(r), static_cast<int>(c), item);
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
  // Every column without scrolling, as far as the screen allows; beyond that the table scrolls
  // and the buttons stay on the screen.
  int width = table->frameWidth() * 2;
  for (int c = 0; c < table->columnCount(); ++c) width += table->columnWidth(c);
  int height = table->horizontalHeader()->sizeHint().height() + table->frameWidth() * 2;
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QMargins margins = layout->contentsMargins();
    // Room for the window frame that the window manager adds.
    constexpr int FrameAllowance = 16;
    width = std::min(width, screen->availableGeometry().width() - margins.left() - margins.right() -
                                FrameAllowance);
  }
  table->setMinimumSize(width, height);
}
