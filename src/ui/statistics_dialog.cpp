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
#include <cctype>

#include "records/datarec.h"
#include "records/field_limits.h"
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

// For each channel with limits: the samples outside them and the seconds they lasted (each
// excursion from its first to its last sample); empty for a channel without limits.
void AddOutside(ReadableStatistics& stats, const std::vector<ChannelLimitResult>& results,
                const LocaleSeparators& locale) {
  if (results.empty()) return;
  stats.Headings.push_back("Outside limits");
  stats.Headings.push_back("Time outside [s]");
  for (auto& row : stats.Rows) {
    std::string outside, seconds;
    for (const ChannelLimitResult& r : results) {
      std::string name(FieldChannelName(r.channel));
      if (name == "magnitude") name = "|B|";
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name != row[0]) continue;
      outside = std::to_string(r.outside.samples);
      seconds = FormatFixed(r.outside.days * 86400, 3, locale);
    }
    row.push_back(outside);
    row.push_back(seconds);
  }
}

}  // namespace

StatisticsDialog::StatisticsDialog(const tdatarec& rec, double from, double to,
                                   const LocaleSeparators& locale, QWidget* parent,
                                   const FieldDisplay& display)
    : QDialog(parent) {
  setObjectName("StatisticsDialog");
  setWindowTitle("Statistics of the view");
  const SampleRange range = SamplesBetween(rec, from, to);
  ReadableStatistics stats =
      ReadableStatisticsTable(ComputeStatistics(rec, range), locale, display);
  AddOutside(stats, CheckLimits(rec, range, display.limits), locale);
  text_ = QString::fromStdString(stats.Text());

  QString spanText = QString("View %1 .. %2")
                         .arg(QString::fromStdString(FormatTimeOfDay(from, locale)),
                              QString::fromStdString(FormatTimeOfDay(to, locale)));
  if (display.Relative()) spanText += QString::fromUtf8(", \u0394: differences from the zero");
  auto* span = new QLabel(spanText, this);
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
