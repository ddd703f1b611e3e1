// What a screen reader learns of the shown window, through Qt's accessibility interfaces.
#include <QAccessible>
#include <QTest>

#include "window_fixture.h"

namespace {

class WindowAccessibilityTest : public WindowTest {
 protected:
  static QString Read(QObject* object, QAccessible::Text text) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(text) : QString("(no interface)");
  }
  void ShowActive() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
};

constexpr const char* PanelValues[] = {"serial", "ox", "oy", "oz", "range", "rec", "bat", "dc"};

TEST_F(WindowAccessibilityTest, EveryControlAndPanelValueHasAName) {
  Open(3);
  Connect();
  New()->click();
  ShowActive();
  // Every widget the keyboard can reach, on both pages, but not the parts of a compound one.
  QStringList seen;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if ((w->focusPolicy() & Qt::TabFocus) == 0) continue;
    bool part = false;
    for (QWidget* up = w->parentWidget(); up != window.get(); up = up->parentWidget()) {
      part = part || (up->focusPolicy() & Qt::TabFocus) != 0;
    }
    if (part) continue;
    seen << w->objectName();
    EXPECT_FALSE(Read(w, QAccessible::Name).trimmed().isEmpty()) << w->objectName().toStdString();
  }
  // The walk reached both pages and the controls without a text of their own.
  for (const char* name : {"flist", "PaintBox2", "BitBtn2", "SpeedButton1", "manual", "BitBtn12"})
    EXPECT_TRUE(seen.contains(name)) << name;
  // The panel's values: a name saying what each is, and what it shows as its value.
  for (const char* name : PanelValues) {
    QLabel* label = Find<QLabel>(name);
    EXPECT_FALSE(Read(label, QAccessible::Name).isEmpty()) << name;
    if (std::string(name) != "rec") {
      EXPECT_EQ(Read(label, QAccessible::Value), label->text().trimmed()) << name;
      EXPECT_EQ(Read(label, QAccessible::Description), label->text().trimmed()) << name;
    }
  }
  EXPECT_EQ(Read(Find("ox"), QAccessible::Name), "X reading");
  EXPECT_FALSE(Read(Find("ox"), QAccessible::Value).isEmpty());
}

TEST_F(WindowAccessibilityTest, RecordingStateIsAlsoSaidInWords) {
  Open(3);
  Connect();
  New()->click();
  ShowActive();
  QLabel* rec = Find<QLabel>("rec");
  const struct {
    const char* step;
    std::function<void()> act;
    const char* state;
  } steps[] = {
      {"at start", [] {}, "Not recording"},
      {"Record down", [&] { Button("recbutton")->click(); }, "Recording"},
      {"Record up", [&] { Button("recbutton")->click(); }, "Not recording"},
      {"Record down again", [&] { Button("recbutton")->click(); }, "Recording"},
      {"meter unplugged",
       [&] {
         Unplug(true);
         for (int i = 0; i < 3; ++i) Pass();
       },
       "Not recording"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    EXPECT_EQ(Read(rec, QAccessible::Value), s.state);
    EXPECT_EQ(Read(rec, QAccessible::Description), s.state);
    EXPECT_EQ(rec->toolTip(), s.state);
  }
}

}  // namespace
