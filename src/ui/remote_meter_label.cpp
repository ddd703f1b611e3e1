// --port mqtt://... in the window: a line above the status panel names the broker and topic the
// meter is watched at and counts the messages dropped from it.
#include "remote_meter_label.h"

#include <QLabel>
#include <QTimer>

#include "acquisition/remote_meter_driver.h"

namespace {

// How often the label looks at the count; the driver's threads never touch the window.
constexpr int PollMs = 250;

std::string RemoteMeterText(const std::string& where, long long dropped) {
  std::string text = "Watching " + where;
  if (dropped > 0) {
    text += "; " + std::to_string(dropped) + (dropped == 1 ? " message" : " messages") + " dropped";
  }
  return text;
}

std::string RemoteMeterToolTip(const std::string& where, long long dropped,
                               const std::string& lastReason) {
  std::string text = "The meter published at " + where + ", read-only.";
  if (dropped > 0)
    text += "\nDropped so far: " + std::to_string(dropped) + "; the latest " + lastReason;
  return text;
}

}  // namespace

QLabel* ShowRemoteMeter(QWidget* window, const RemoteMeterDriver& driver,
                        const std::string& where) {
  auto* label = new QLabel(window);
  label->setObjectName("remoteMeter");
  // Above the title of the status panel, a line of it when the broker link of publishing shares
  // the place (both texts are whole in their tooltips).
  label->setGeometry(252, 2, 203, 30);
  if (auto* publishing = window->findChild<QLabel*>("publishing")) {
    label->setGeometry(252, 2, 203, 15);
    publishing->setGeometry(252, 17, 203, 15);
  }
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  QFont font = label->font();
  font.setPixelSize(11);
  label->setFont(font);
  label->setAccessibleName("Remote meter");
  auto* poll = new QTimer(label);
  auto show = [label, &driver, where, shown = -1LL]() mutable {
    const RemoteMeterReport report = driver.Report();
    if (report.dropped == shown) return;
    shown = report.dropped;
    label->setText(QString::fromStdString(RemoteMeterText(where, report.dropped)));
    const QString tip =
        QString::fromStdString(RemoteMeterToolTip(where, report.dropped, report.lastReason));
    label->setToolTip(tip);
    label->setAccessibleDescription(tip);
  };
  QObject::connect(poll, &QTimer::timeout, label, show);
  show();
  poll->start(PollMs);
  label->show();
  return label;
}
