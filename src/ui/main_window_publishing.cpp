// Publishing in the window: every recorded sample and the meter's status go to the broker, a label
// beside the meter's status shows whether the link to the broker is up, and why not, and
// "Publishing…" (the status panel's menu, Ctrl+Shift+P) sets the broker and remembers it.
#include <QAction>
#include <QFrame>
#include <QLabel>

#include "broker_label.h"
#include "live_publishing.h"
#include "main_window.h"
#include "publishing_dialog.h"
#include "window_publishing.h"
#include "window_settings.h"

namespace {

// How often the label looks at the link; the publisher's threads never touch the window.
constexpr int LinkPollMs = 250;

// The URL as the label shows it: without the user name.
std::string ShownUrl(const std::string& url) {
  std::string error;
  const auto parsed = ParseBrokerUrl(url, error);
  return parsed ? parsed->Text() : url;
}

}  // namespace

void TForm1::BuildPublishing() {
  publishing_ = std::make_unique<WindowPublishing>();
  QLabel* label = BrokerLabel(this, "publishing", "Broker link");
  label->hide();
  publishing_->label = label;
  connect(&publishing_->poll, &QTimer::timeout, this, &TForm1::ShowPublishLink);

  auto* action = new QAction("Publishing\u2026", this);
  action->setObjectName("publishingSettings");
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
  addAction(action);
  panel1_->addAction(action);
  connect(action, &QAction::triggered, this, &TForm1::EditPublishing);
}

void TForm1::PublishTo(std::unique_ptr<Publisher> publisher, const PublishChoice& choice,
                       int simulateAxes) {
  WindowPublishing& p = *publishing_;
  // The old link says the meter is offline and ends before the new one names it online.
  p.publisher.reset();
  p.publisher = std::move(publisher);
  p.choice = choice;
  p.url = ShownUrl(choice.url);
  p.failure.clear();
  p.simulateAxes = simulateAxes;
  p.meter.clear();
  p.status = {};
  p.shownChange = std::numeric_limits<std::uint64_t>::max();
  p.label->clear();
  if (!p.publisher) {
    p.poll.stop();
    p.label->hide();
    return;
  }
  p.label->show();
  p.poll.start(LinkPollMs);
  PublishStatus();
  ShowPublishLink();
}

void TForm1::PublishAsStored(int simulateAxes) {
  // Also the name under which the dialog's choice publishes, later in the run.
  publishing_->simulateAxes = simulateAxes;
  if (settings_ == nullptr) return;
  const PublishChoice choice = settings_->Publishing();
  if (choice.url.empty()) return;
  std::string error;
  std::unique_ptr<Publisher> publisher;
  if (const auto options = ChoiceOptions(choice, error)) {
    publisher = Publisher::Create(*options, error);
  }
  PublishTo(std::move(publisher), choice, simulateAxes);
  if (!publishing_->publisher) {
    // A broker remembered from an earlier run no longer works: the window says why and runs on.
    publishing_->failure = error;
    ShowPublishLink();
  }
}

void TForm1::EditPublishing() {
  WindowPublishing& p = *publishing_;
  PublishingDialog dialog(p.choice, this);
  if (dialog.exec() != QDialog::Accepted) return;
  if (settings_ != nullptr) settings_->SetPublishing(dialog.Choice());
  PublishTo(dialog.TakePublisher(), dialog.Choice(), p.simulateAxes);
}

void TForm1::PublishStatus() {
  if (!publishing_ || !publishing_->publisher || !acquisition_) return;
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

void TForm1::PublishChangedStatus() {
  WindowPublishing& p = *publishing_;
  if (!p.publisher || !acquisition_) return;
  // Nearly every sample comes with the status already published: then nothing more is done. The
  // name is looked at again with every change of the status and of the connection.
  if (!p.meter.empty() && !p.statusWatch.Changed(*acquisition_)) return;
  if (p.meter.empty() || PublishedStatus(*acquisition_, p.status) != p.status) PublishStatus();
}

void TForm1::PublishSample(const TSample& sample) {
  if (!publishing_->publisher) return;
  PublishChangedStatus();
  publishing_->publisher->Enqueue(sample);
}

void TForm1::ShowPublishLink() {
  WindowPublishing& p = *publishing_;
  std::string text;
  bool up = false;
  if (!p.publisher) {
    if (p.failure.empty()) return;
    text = "Not publishing to " + p.url + ": " + p.failure;
    p.label->show();
  } else {
    const PublishLink link = p.publisher->Link();
    if (link.change == p.shownChange && !p.label->text().isEmpty()) return;
    p.shownChange = link.change;
    up = link.up;
    if (link.up) {
      text = "Publishing to " + p.url;
    } else if (p.meter.empty()) {
      text = "Publishing to " + p.url + " once the meter answers";
    } else if (link.reason.empty()) {
      text = "Connecting to " + p.url;
    } else {
      text = "Not publishing to " + p.url + ": " + link.reason + "; readings wait";
    }
  }
  const QString shown = QString::fromStdString(text);
  p.label->setText(shown);
  p.label->setToolTip(shown);
  p.label->setAccessibleDescription(shown);
  QPalette palette = p.label->palette();
  palette.setColor(QPalette::WindowText, up ? QColor(0, 110, 0) : QColor(170, 0, 0));
  p.label->setPalette(palette);
}
