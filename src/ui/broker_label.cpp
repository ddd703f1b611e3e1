#include "broker_label.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace {

// Right of the serial number, above the panel's title, left of the max/min hold's corner.
constexpr int Left = 252, Top = 2, Width = 203, Height = 30;

// Shares the place among the window's broker labels that are not hidden, whenever one of them is
// shown or hidden.
class BrokerLabels : public QObject {
 public:
  explicit BrokerLabels(QWidget* window) : QObject(window) { setObjectName(Name); }
  static constexpr const char* Name = "brokerLabels";

  void Add(QLabel* label) {
    labels_.append(label);
    label->installEventFilter(this);
    Place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) Place();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Place() {
    QList<QLabel*> shown;
    for (QLabel* label : labels_) {
      if (!label->isHidden()) shown.append(label);
    }
    if (shown.isEmpty()) return;
    const int line = Height / static_cast<int>(shown.size());
    for (int i = 0; i < shown.size(); ++i) {
      shown[i]->setGeometry(Left, Top + i * line, Width, line);
    }
  }

  QList<QLabel*> labels_;
};

}  // namespace

QLabel* BrokerLabel(QWidget* window, const char* name, const QString& accessibleName) {
  auto* label = new QLabel(window);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  QFont font = label->font();
  font.setPixelSize(11);
  label->setFont(font);
  label->setAccessibleName(accessibleName);
  // Found by name: the class has no meta-object of its own for a typed search.
  auto* labels = static_cast<BrokerLabels*>(
      window->findChild<QObject*>(BrokerLabels::Name, Qt::FindDirectChildrenOnly));
  if (labels == nullptr) labels = new BrokerLabels(window);
  labels->Add(label);
  return label;
}
