// What the main window tells screen readers: a name for every control, the panel's values as
// accessible values, and the states that the panel shows only by colour in words.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "main_window.h"

namespace {

constexpr const char* PanelValueProperty = "ivxPanelValue";

// A value of the status panel: its name says what it is ("X reading"), its value is what the
// label shows, or the words of a state that only its colour shows. The description repeats the
// value, since not every screen reader reads values of text.
class PanelValueAccessible final : public QAccessibleWidget {
 public:
  explicit PanelValueAccessible(QLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    switch (t) {
      case QAccessible::Value:
      case QAccessible::Description: {
        const QString state = widget()->accessibleDescription();
        return state.isEmpty() ? static_cast<const QLabel*>(widget())->text().trimmed() : state;
      }
      default:
        return QAccessibleWidget::text(t);
    }
  }
};

QAccessibleInterface* PanelValueFactory(const QString&, QObject* object) {
  auto* label = qobject_cast<QLabel*>(object);
  if (label == nullptr || !label->property(PanelValueProperty).toBool()) return nullptr;
  return new PanelValueAccessible(label);
}

}  // namespace

void TForm1::SetUpAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(PanelValueFactory);
    return true;
  }();
  (void)installed;

  const struct {
    QWidget* widget;
    const char* name;
  } kPanelValues[] = {{serial_, "Probe serial number"},
                      {ox_, "X reading"},
                      {oy_, "Y reading"},
                      {oz_, "Z reading"},
                      {range_, "Measuring range"},
                      {rec_, "Recording"},
                      {bat_, "Low battery"},
                      {dc_, "AC or DC"},
                      {storage_, "Live record and file recording"},
                      {findChild<QLabel*>("magnitude"), "Magnitude reading"},
                      {findChild<QLabel*>("relative"), "Relative reading"},
                      {findChild<QLabel*>("hold"), "Max/min hold"}};
  for (const auto& v : kPanelValues) {
    v.widget->setProperty(PanelValueProperty, true);
    // A label's text made Qt cache its plain interface when it was built; drop that one, so that
    // the next query reaches the factory above.
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(v.widget)) {
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
    }
    v.widget->setAccessibleName(v.name);
  }

  // Controls whose text is a symbol, or that have none.
  const struct {
    const char* object;
    const char* name;
    const char* description;
  } kControls[] = {
      {"flist", "Records", "The record shown in the chart; Delete removes it"},
      {"PaintBox2", "Chart",
       "Left and Right step, Page Up and Page Down page, Home and End go to the start and end, "
       "W shows the whole record, plus and minus zoom, Shift+Left and Shift+Right read the "
       "samples, the Menu key or Shift+F10 opens the chart's menu"},
      {"BitBtn2", "Go to the start", nullptr},
      {"BitBtn3", "Back by a seventh of the window", nullptr},
      {"BitBtn4", "Step back", nullptr},
      {"BitBtn5", "Step forward", nullptr},
      {"BitBtn6", "Forward by a seventh of the window", nullptr},
      {"BitBtn7", "Go to the end", nullptr},
      {"SpeedButton1", "Whole record", nullptr},
      {"manual", "Manual measurement table",
       "The keypad's plus adds the current reading as a row and its minus deletes the current "
       "row; outside the tag columns the main keyboard's plus and minus do too"},
  };
  for (const auto& c : kControls) {
    auto* widget = findChild<QWidget*>(c.object);
    widget->setAccessibleName(c.name);
    if (c.description != nullptr) widget->setAccessibleDescription(c.description);
  }
  DescribeRecordingState(false);
}

void TForm1::DescribeRecordingState(bool recording) {
  const QString state = recording ? QStringLiteral("Recording") : QStringLiteral("Not recording");
  if (rec_->accessibleDescription() == state) return;
  rec_->setAccessibleDescription(state);
  rec_->setToolTip(state);
}
