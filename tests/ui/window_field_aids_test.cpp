// The panel's aids in the shown window, driven by keys and the panel's menu: |B|, the relative
// reading, units, max/min hold, limits with their alarm and sound, and what is remembered.
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "records/csv_export.h"
#include "records/datarec.h"
#include "records/field_panel_text.h"
#include "ui/panel_field_aids.h"
#include "ui/statistics_dialog.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

// A CSV file as Python's csv module reads it (tests/records/csv_readback.py): the header, and per
// data row the fields from x on, the reference's too, each as the number it reads as (NaN where
// the field is empty).
struct CsvReadBack {
  std::string header;
  std::vector<std::vector<double>> rows;
};
CsvReadBack ReadCsvBack(const std::string& path) {
  CsvReadBack back;
  const std::string command = std::string(PYTHON3 " '") + CSV_READBACK_SCRIPT + "' '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return back;
  std::string output;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  std::istringstream lines(output);
  std::getline(lines, back.header);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
    if (line.back() == ';') fields.push_back("");
    std::vector<double> values;
    for (std::size_t i = 3; i < fields.size(); ++i) {
      values.push_back(fields[i].empty() ? std::nan("") : std::strtod(fields[i].c_str(), nullptr));
    }
    back.rows.push_back(values);
  }
  return back;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// NaN equals NaN here: an empty field read back.
void ExpectRows(const CsvReadBack& back, const std::vector<std::vector<double>>& expected) {
  ASSERT_EQ(back.rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(back.rows[r].size(), expected[r].size()) << "row " << r;
    for (std::size_t f = 0; f < expected[r].size(); ++f) {
      if (std::isnan(expected[r][f])) {
        EXPECT_TRUE(std::isnan(back.rows[r][f])) << "row " << r << " field " << f;
      } else {
        EXPECT_EQ(back.rows[r][f], expected[r][f]) << "row " << r << " field " << f;
      }
    }
  }
}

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

// Hold lines too wide for it narrow the hold's font, which stays narrowed while they are shorter;
// a reset gives the hold its own font back.
TEST_F(WindowFieldAidsTest, WideHoldLinesNarrowItsFontUntilReset) {
  OpenQuiet(3);
  auto* hold = Find<QLabel>("hold");
  const QFont own = hold->font();
  Press(Qt::Key_H);
  const auto widest = [hold](const QFont& font) {
    int width = 0;
    for (const QString& line : hold->text().split('\n')) {
      width = std::max(width, QFontMetrics(font).horizontalAdvance(line));
    }
    return width;
  };
  Action("unit_uT")->trigger();
  Read({"+0,00", "+0,00", "+0,00"});
  Press(Qt::Key_Z);
  Read({"-150,00", "-150,00", "-150,00"});
  Read({"+150,00", "+150,00", "+150,00"});
  ASSERT_GT(widest(own), hold->width()) << Text("hold").toStdString();
  EXPECT_LE(widest(hold->font()), hold->width());
  const QFont narrowed = hold->font();
  EXPECT_NE(narrowed, own);

  Press(Qt::Key_C);
  EXPECT_EQ(hold->font(), own);
  Read({"+1,00", "+0,00", "+0,00"});
  EXPECT_LE(widest(hold->font()), hold->width());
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

  // The dialog offers the limits in force, selected: what is typed replaces them.
  QString offered;
  WhenShown<QDialog>([&](QDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("limitsText");
    offered = edit->text();
    QTest::keyClicks(edit, "y=1..");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  Press(Qt::Key_L);
  EXPECT_EQ(offered, "x=-2..5,magnitude=..60");
  EXPECT_EQ(Limits(), "y=1..");
}

// A value text wider than its label narrows the font rather than being clipped. A shorter one
// that follows keeps the narrowed font, so that a sign or an alarm word that comes and goes does
// not make the digits jump; a change of the display gives the label its own font back.
TEST_F(WindowFieldAidsTest, AWideValueNarrowsTheFontUntilTheDisplayChanges) {
  OpenQuiet(3);
  auto* ox = Find<QLabel>("ox");
  const QFont own = ox->font();
  const auto fits = [ox] {
    return QFontMetrics(ox->font()).horizontalAdvance(ox->text()) <= ox->width();
  };
  Read({"+150,00", "+0,00", "+0,00"});
  EXPECT_EQ(ox->font(), own);
  Action("unit_uT")->trigger();
  Press(Qt::Key_Z);
  FieldLimits limits;
  limits[FieldChannel::X].lower = -1;
  window->FieldAids().SetLimits(limits);
  Read({"-150,00", "+0,00", "+0,00"});
  ASSERT_EQ(Value("ox"), "\u0394-300000 \u00b5T LOW");
  ASSERT_GT(QFontMetrics(own).horizontalAdvance(ox->text()), ox->width());
  EXPECT_TRUE(fits());
  const QFont narrowed = ox->font();
  EXPECT_LT(narrowed.stretch(), 100);

  Read({"+150,00", "+0,00", "+0,00"});
  EXPECT_EQ(Value("ox"), "\u0394+0 \u00b5T");
  EXPECT_EQ(ox->font(), narrowed);
  EXPECT_TRUE(fits());

  Action("unit_mT")->trigger();
  EXPECT_EQ(ox->font(), own);
  Read({"-150,00", "+0,00", "+0,00"});
  EXPECT_TRUE(fits());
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

// In a comma-decimal locale, recorded to a file and saved from the record list: while the reading
// is relative the CSV carries the reference in columns of its own, with the full stop, and the
// measured values stay; without a zero the saved file is as it always was.
TEST_F(WindowFieldAidsTest, CsvFilesCarryTheReferenceWhileTheReadingIsRelative) {
  OpenQuiet(3);
  const std::string live = Path("live.csv");
  prompts.ChooseSave(UserPrompts::FileChoice{live, 1});
  Find<QAction>("recordtofile1")->trigger();
  Read({"+3,00", "+4,00", "+12,00"});
  Read({"+2,00", "-1,00", "+12,00"});
  Press(Qt::Key_Z);
  Read({"+2,50", "-1,00", "+11,00"});
  Read({"+0,50", "+0,00", "+0,00"});
  Press(Qt::Key_O);
  Read({"+6,00", "+2,00", "+3,00"});
  window->RecordToFileClick();
  prompts.Take();

  const double none = std::nan("");
  const double b = std::sqrt(149.0);  // |B| of (2, -1, 12)
  const CsvReadBack recorded = ReadCsvBack(live);
  EXPECT_EQ(
      recorded.header,
      "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT,ref_x_mT,ref_y_mT,ref_z_mT,ref_magnitude_mT");
  ExpectRows(recorded, {{3, 4, 12, 13, none, none, none, none},
                        {2, -1, 12, b, none, none, none, none},
                        {2.5, -1, 11, std::hypot(2.5, 1.0, 11.0), 2, -1, 12, b},
                        {0.5, 0, 0, 0.5, 2, -1, 12, b},
                        {6, 2, 3, 7, none, none, none, none}});

  // A saved record's CSV gets the reference in force at the save on every row, as the chart and
  // the statistics show the record then.
  Press(Qt::Key_Z);
  const std::string saved = Path("saved.csv");
  prompts.ChooseSave(UserPrompts::FileChoice{saved, 1});
  Button("savebutton")->click();
  const CsvReadBack zeroed = ReadCsvBack(saved);
  EXPECT_EQ(zeroed.header, recorded.header);
  ExpectRows(zeroed, {{3, 4, 12, 13, 6, 2, 3, 7},
                      {2, -1, 12, b, 6, 2, 3, 7},
                      {2.5, -1, 11, std::hypot(2.5, 1.0, 11.0), 6, 2, 3, 7},
                      {0.5, 0, 0, 0.5, 6, 2, 3, 7},
                      {6, 2, 3, 7, 6, 2, 3, 7}});
  Press(Qt::Key_O);
  prompts.ChooseSave(UserPrompts::FileChoice{saved, 1});
  Button("savebutton")->click();
  const tdatarec& record = *window->LiveRecord();
  std::vector<TSample> samples;
  for (int i = 0; i < record.Count(); ++i) samples.push_back(record.Sample(i));
  EXPECT_EQ(ReadFile(saved), RecordCsv(3, samples));
  prompts.Take();
}

}  // namespace
