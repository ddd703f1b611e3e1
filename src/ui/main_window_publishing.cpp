// --publish in the window: every recorded sample and the meter's status go to the broker, and a
// label beside the meter's status shows whether the link to the broker is up, and why not.
#include <QLabel>

#include "live_publishing.h"
#include "main_window.h"
#include "window_publishing.h"

namespace {

// How often the label looks at the link; the publisher's threads never touch the window.
constexpr int LinkPollMs = 250;

}  // namespace

void TForm1::PublishTo(std::unique_ptr<Publisher> publisher, const std::string& url,
                       int simulateAxes) {
  publishing_ = std::make_unique<WindowPublishing>();
  publishing_->publisher = std::move(publisher);
  publishing_->url = url;
  publishing_->simulateAxes = simulateAxes;
  auto* label = new QLabel(this);
  label->setObjectName("publishing");
  // Right of the title above the status panel.
  label->setGeometry(460, 4, 229, 50);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont font = label->font();
  font.setPixelSize(11);
  label->setFont(font);
  label->setAccessibleName("Broker link");
  label->show();
  publishing_->label = label;
  connect(&publishing_->poll, &QTimer::timeout, this, &TForm1::ShowPublishLink);
  publishing_->poll.start(LinkPollMs);
  PublishStatus();
  ShowPublishLink();
}

void TForm1::PublishStatus() {
  if (!publishing_ || !acquisition_) return;
  WindowPublishing& p = *publishing_;
  const MeterStatus status = PublishedStatus(*acquisition_, p.status);
  if (status.online) {
    const std::string name = PublishedMeterName(*acquisition_, p.simulateAxes);
    if (name != p.meter) {
      p.meter = name;
      p.publisher->SetMeter(name, status);
    }
  }
  if (!p.meter.empty()) p.publisher->SetStatus(status);
  p.status = status;
}

void TForm1::PublishSample(const TSample& sample) {
  if (!publishing_) return;
  PublishStatus();
  publishing_->publisher->Enqueue(sample);
}

void TForm1::ShowPublishLink() {
  WindowPublishing& p = *publishing_;
  const PublishLink link = p.publisher->Link();
  if (link.change == p.shownChange && !p.label->text().isEmpty()) return;
  p.shownChange = link.change;
  std::string text;
  if (link.up) {
    text = "Publishing to " + p.url;
  } else if (p.meter.empty()) {
    text = "Publishing to " + p.url + " once the meter answers";
  } else if (link.reason.empty()) {
    text = "Connecting to " + p.url;
  } else {
    text = "Not publishing to " + p.url + ": " + link.reason + "; readings wait";
  }
  const QString shown = QString::fromStdString(text);
  p.label->setText(shown);
  p.label->setToolTip(shown);
  p.label->setAccessibleDescription(shown);
  QPalette palette = p.label->palette();
  palette.setColor(QPalette::WindowText, link.up ? QColor(0, 110, 0) : QColor(170, 0, 0));
  p.label->setPalette(palette);
}
