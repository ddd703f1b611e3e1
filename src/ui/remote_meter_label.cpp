// --port mqtt://... in the window: a line above the status panel names the broker and topic the
// meter is watched at and counts the messages dropped from it.
#include "remote_meter_label.h"

#include <QLabel>
#include <QTimer>

#include "acquisition/remote_meter_driver.h"
#include "broker_label.h"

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
  QLabel* label = BrokerLabel(window, "remoteMeter", "Remote meter");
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
