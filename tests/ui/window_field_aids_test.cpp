// The panel's aids in the shown window, driven by keys and the panel's menu: |B|, the relative
// reading, units, max/min hold, limits with their alarm and sound, and what is remembered.
#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>

#include "records/datarec.h"
#include "records/field_panel_text.h"
#include "ui/panel_field_aids.h"
#include "ui/statistics_dialog.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

class WindowFieldAidsTest : public WindowTest {
 protected:
  void TearDown() override {
    window.reset();  // before the settings it was given
    WindowTest::TearDown();
  }
  // A connected meter that answers with status lines only, so that each reading is the one a
  // test sends.
  void OpenQuiet(int axes) {
    Open(axes);
    Connect();
    auto faults = driver->GetFaults();
    faults.StatusOnly = true;
    driver->SetFaults(faults);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // One reading of the meter's texts: "+3,00" per axis, or one text for a one-axis probe.
  void Read(std::initializer_list<const char*> texts) {
    std::string lines;
    const char* letters = texts.size() == 3 ? "XYZ" : "";
    int i = 0;
    for (const char* text : texts) {
      if (*letters != '\0') lines += letters[i++];
      lines += text;
      lines += " mT\r\n";
    }
    driver->InjectBytes(lines);
    Pass();
  }
  // Ctrl+Shift and a key, as the user presses it: to the widget that has the focus, or to the
  // window when a closed dialog left the focus nowhere.
  void Press(int key) const {
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : window.get(), static_cast<Qt::Key>(key),
                    Qt::ControlModifier | Qt::ShiftModifier);
  }
  QString Value(const char* label) const { return Text(label).trimmed(); }
  QAction* Action(const char* name) const { return Find<QAction>(name); }
  bool Alarmed(const char* label) const { return Find<QLabel>(label)->autoFillBackground(); }
  std::string Limits() const {
    return FieldLimitsText(window->FieldAids().Display().limits, FieldUnit::MilliTesla);
  }
  void TypeLimits(const char* text) {
    WhenShown<QDialog>([text](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>("limitsText");
      edit->setText(text);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    Press(Qt::Key_L);
  }
};

TEST_F(WindowFieldAidsTest, ThreeAxesShowMagnitudeInTheUnitAndRelativeUntilZeroOff) {
  OpenQuiet(3);
  Read({"+3,00", "+4,00", "+12,00"});
  EXPECT_EQ(Value("ox"), "+3,00 mT");
  EXPECT_TRUE(Find<QLabel>("magnitude")->isVisible());
  EXPECT_EQ(Value("magnitude"), "|B| +13,00 mT");

  // 1 mT = 10 G, chosen in the panel's menu.
  Action("unit_G")->trigger();
  EXPECT_EQ(Value("ox"), "+30,0 G");
  EXPECT_EQ(Value("oz"), "+120,0 G");
  EXPECT_EQ(Value("magnitude"), "|B| +130,0 G");
  Press(Qt::Key_U);  // the next unit after G
  EXPECT_EQ(Value("ox"), "+2,39 kA/m");
  Action("unit_mT")->trigger();

  Read({"+2,00", "-1,00", "+12,00"});
  EXPECT_FALSE(Find<QLabel>("relative")->isVisible());
  Press(Qt::Key_Z);
  EXPECT_TRUE(Find<QLabel>("relative")->isVisible());
  Read({"+2,50", "-1,00", "+11,00"});
  EXPECT_EQ(Value("ox"), "\u0394+0,50 mT");
  EXPECT_EQ(Value("oy"), "\u0394+0,00 mT");
  EXPECT_EQ(Value("oz"), "\u0394-1,00 mT");
  // |B| of (2, -1, 12) is 12.21; of (2.5, -1, 11) 11.33.
  EXPECT_EQ(Value("magnitude"), "|B| \u0394-0,88 mT");
  // The records keep what was measured.
  Press(Qt::Key_O);
  EXPECT_FALSE(Find<QLabel>("relative")->isVisible());
  EXPECT_EQ(Value("ox"), "+2,50 mT");
  EXPECT_FALSE(Action("zeroOff")->isEnabled());

  // An unreadable axis: the meter's text stays and |B| has no value.
  Read({"+2,50", "+1,2,3", "+11,00"});
  EXPECT_EQ(Value("oy"), "+1,2,3 mT");
  EXPECT_EQ(Value("magnitude"), "|B| ---");
}

TEST_F(WindowFieldAidsTest, OneAxisShowsNoMagnitudeAndZeroNeedsAReadableLiveReading) {
  OpenQuiet(1);
  Read({"+2,00"});
  EXPECT_FALSE(Find<QLabel>("magnitude")->isVisible());
  Read({"+1,2,3"});
  prompts.ExpectMessage();
  Press(Qt::Key_Z);
  ASSERT_EQ(prompts.AskedSoFar().size(), 1u);
  EXPECT_NE(prompts.AskedSoFar()[0].text.find("readable"), std::string::npos);
  EXPECT_FALSE(window->FieldAids().Display().Relative());

  Read({"+2,00"});
  Press(Qt::Key_Z);
  Read({"+2,50"});
  EXPECT_EQ(Value("ox"), "\u0394+0,50 mT");

  // Off line there is no reading to zero on.
  Unplug(true);
  for (int i = 0; i < 5 && Value("ox") != "OFF LINE"; ++i) Pass();
  ASSERT_EQ(Value("ox"), "OFF LINE");
  prompts.ExpectMessage();
  Press(Qt::Key_Z);
  ASSERT_EQ(prompts.AskedSoFar().size(), 2u);
  EXPECT_NE(prompts.AskedSoFar()[1].text.find("off line"), std::string::npos);
}

TEST_F(WindowFieldAidsTest, HoldKeepsTheExtremesWithTheirTimesUntilReset) {
  OpenQuiet(3);
  Press(Qt::Key_C);  // what the simulated meter sent while connecting goes
  EXPECT_FALSE(Find<QLabel>("hold")->isVisible());
  Press(Qt::Key_H);
  ASSERT_TRUE(Find<QLabel>("hold")->isVisible());
  double times[3];
  const char* xs[] = {"+1,00", "+5,00", "-2,00"};
  for (int i = 0; i < 3; ++i) {
    clock.SleepMs(2000);  // two seconds apart
    times[i] = clock.Now();
    Read({xs[i], "+0,00", "+0,00"});
  }
  const QStringList lines = Text("hold").split('\n');
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith("X max +5,00 mT")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains("min -2,00 mT")) << lines[0].toStdString();
  EXPECT_TRUE(lines[3].startsWith("|B| max +5,00 mT")) << lines[3].toStdString();
  EXPECT_TRUE(lines[3].contains("min +1,00 mT")) << lines[3].toStdString();
  const FieldHold::Extremes& x = window->FieldAids().Hold().Of(FieldChannel::X);
  EXPECT_EQ(x.highestTime, times[1]);
  EXPECT_EQ(x.lowestTime, times[2]);
  EXPECT_EQ(window->FieldAids().Hold().Of(FieldChannel::Magnitude).lowestTime, times[0]);

  Press(Qt::Key_C);
  Read({"+3,00", "+0,00", "+0,00"});
  EXPECT_TRUE(Text("hold").startsWith("X max +3,00 mT")) << Text("hold").toStdString();
  EXPECT_TRUE(Text("hold").split('\n')[0].contains("min +3,00 mT"));
  Press(Qt::Key_H);
  EXPECT_FALSE(Find<QLabel>("hold")->isVisible());
}

TEST_F(WindowFieldAidsTest, LimitsFromTheDialogAlarmInColourAndWordsAndSoundOncePerExcursion) {
  OpenQuiet(3);
  int beeps = 0;
  window->FieldAids().SetBeep([&] { ++beeps; });
  Action("alarmSound")->trigger();

  // A malformed text keeps the dialog open with the reason; then limits in G are taken.
  bool keptOpen = false;
  WhenShown<QDialog>([&](QDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("limitsText");
    edit->setText("x=5..1");
    QTest::keyClick(edit, Qt::Key_Return);
    keptOpen = dialog->isVisible() && dialog->findChild<QLabel*>("limitsError")->isVisible();
    edit->setText("x=-20..50,magnitude=..600");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  Action("unit_G")->trigger();
  Press(Qt::Key_L);
  EXPECT_TRUE(keptOpen);
  Action("unit_mT")->trigger();

  const struct {
    const char *x, *z;
    bool xAlarm, magnitudeAlarm;
    const char* xText;
    int beeps;
  } steps[] = {
      {"+4,00", "+0,00", false, false, "+4,00 mT", 0},
      {"+7,00", "+0,00", true, false, "+7,00 mT HIGH", 1},  // above 50 G
      {"+8,00", "+0,00", true, false, "+8,00 mT HIGH", 1},  // the same excursion
      {"+1,2,3", "+0,00", false, false, "+1,2,3 mT", 1},    // unreadable: does not end it
      {"+6,00", "+0,00", true, false, "+6,00 mT HIGH", 1},
      {"-3,00", "+0,00", true, false, "-3,00 mT LOW", 2},  // below -20 G: a new one
      {"+1,00", "+61,00", false, true, "+1,00 mT", 3},     // |B| above 600 G
  };
  for (const auto& s : steps) {
    Read({s.x, "+0,00", s.z});
    SCOPED_TRACE(s.x);
    EXPECT_EQ(Value("ox"), s.xText);
    EXPECT_EQ(Alarmed("ox"), s.xAlarm);
    EXPECT_EQ(Alarmed("magnitude"), s.magnitudeAlarm);
    EXPECT_EQ(beeps, s.beeps);
  }
  EXPECT_TRUE(Value("magnitude").endsWith("HIGH"));
  // A screen reader hears the word, not only the colour.
  QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(Find<QLabel>("magnitude"));
  ASSERT_NE(reading, nullptr);
  EXPECT_TRUE(reading->text(QAccessible::Value).endsWith("HIGH"));

  // Cancel keeps the limits.
  WhenShown<QDialog>([](QDialog* dialog) {
    dialog->findChild<QLineEdit*>("limitsText")->setText("");
    dialog->reject();
  });
  Press(Qt::Key_L);
  EXPECT_EQ(Limits(), "x=-2..5,magnitude=..60");
}

TEST_F(WindowFieldAidsTest, StatisticsShowTheUnitTheDifferencesAndTheTimeOutsideTheLimits) {
  OpenQuiet(3);
  New()->click();
  Button("recbutton")->click();
  TypeLimits("x=..5");
  const char* xs[] = {"+1,00", "+2,00", "+6,00", "+7,00"};
  for (const char* x : xs) {
    clock.SleepMs(2000);
    Read({x, "+0,00", "+0,00"});
    if (x == xs[1]) Press(Qt::Key_Z);
  }
  ASSERT_NE(window->LiveRecord(), nullptr);
  ASSERT_EQ(window->LiveRecord()->Count(), 4);
  Action("unit_G")->trigger();

  // Differences from 2 mT: -1, 0, 4, 5 mT; in G ten times that.
  std::vector<QString> x;
  QString heading, span;
  WhenShown<StatisticsDialog>([&](StatisticsDialog* dialog) {
    auto* table = dialog->findChild<QTableWidget*>("table");
    heading = table->horizontalHeaderItem(2)->text();
    span = dialog->findChild<QLabel*>("span")->text();
    for (int c = 0; c < table->columnCount(); ++c) {
      x.push_back(table->item(0, c) != nullptr ? table->item(0, c)->text() : QString());
    }
    dialog->reject();
  });
  window->Chart()->findChild<QAction*>("statistics1")->trigger();
  EXPECT_EQ(heading, QString::fromUtf8("Min \u0394\n[G]"));
  EXPECT_TRUE(span.contains(QString::fromUtf8("\u0394"))) << span.toStdString();
  ASSERT_EQ(x.size(), 13u);
  EXPECT_EQ(x[2], "-10,00");  // min
  EXPECT_EQ(x[4], "50,00");   // max
  EXPECT_EQ(x[6], "20,00");   // mean
  EXPECT_EQ(x[8], "32,40");   // RMS: sqrt((1 + 0 + 16 + 25) / 4) = 3.2404 mT
  EXPECT_EQ(x[9], "60,00");   // peak to peak
  EXPECT_EQ(x[11], "2");      // 6 and 7 mT lie above 5 mT
  EXPECT_EQ(x[12], "2,000");  // two seconds apart
}

TEST_F(WindowFieldAidsTest, UnitLimitsSoundAndHoldAreRememberedButNotTheZero) {
  WindowSettings stored(dir.filePath("induvantix.conf"));
  windowSettings = &stored;
  OpenQuiet(3);
  Read({"+2,00", "+0,00", "+0,00"});
  Action("unit_uT")->trigger();
  TypeLimits("x=..5000");  // in µT
  Press(Qt::Key_B);
  Press(Qt::Key_H);
  Press(Qt::Key_Z);
  ASSERT_TRUE(window->FieldAids().Display().Relative());

  OpenQuiet(3);
  Read({"+7,00", "+0,00", "+0,00"});
  EXPECT_FALSE(window->FieldAids().Display().Relative());
  EXPECT_TRUE(Action("unit_uT")->isChecked());
  EXPECT_EQ(Limits(), "x=..5");
  EXPECT_EQ(Value("ox"), "+7000 \u00b5T HIGH");
  EXPECT_TRUE(Action("alarmSound")->isChecked());
  EXPECT_TRUE(Find<QLabel>("hold")->isVisible());

  // Turned off again, and so remembered.
  Press(Qt::Key_B);
  Press(Qt::Key_H);
  TypeLimits("");
  OpenQuiet(3);
  EXPECT_FALSE(Action("alarmSound")->isChecked());
  EXPECT_FALSE(Find<QLabel>("hold")->isVisible());
  EXPECT_EQ(Limits(), "");
}

}  // namespace
