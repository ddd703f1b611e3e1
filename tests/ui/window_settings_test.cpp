// What the window remembers between runs: the pure choice of what to restore, the settings file,
// and the window and its dialogs over a real file in a temporary configuration folder.
#include "ui/window_settings.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <fstream>

#include "app/command_line.h"
#include "app/window_main.h"
#include "chart/chart_view.h"
#include "records/datarec.h"
#include "support/own_state_folder.h"
#include "ui/qt_user_prompts.h"
#include "window_fixture.h"

namespace {

const QSize Fixed(703, 485);
const QSize NoLimit(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);

TEST(WindowPlacement, RestoresThePositionOnlyWhereTheTopEdgeShows) {
  // Two screens side by side, the second one lower and smaller.
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 200, 1280, 1024)};
  const struct {
    const char* name;
    std::optional<QRect> stored;
    QSize minimum, maximum;
    std::optional<QPoint> position;
    std::optional<QSize> size;
  } cases[] = {
      {"nothing stored", std::nullopt, Fixed, Fixed, std::nullopt, std::nullopt},
      {"on the first screen", QRect(100, 80, 703, 485), Fixed, Fixed, QPoint(100, 80), Fixed},
      {"on the second screen", QRect(2500, 300, 703, 485), Fixed, Fixed, QPoint(2500, 300), Fixed},
      {"off every screen", QRect(5000, 4000, 703, 485), Fixed, Fixed, std::nullopt, Fixed},
      {"top edge above the screen", QRect(100, -5, 703, 485), Fixed, Fixed, std::nullopt, Fixed},
      {"above the lower screen", QRect(2500, 190, 703, 485), Fixed, Fixed, std::nullopt, Fixed},
      {"100 px of the top edge show", QRect(1820, 100, 703, 485), Fixed, Fixed, QPoint(1820, 100),
       Fixed},
      {"99 px show", QRect(-604, 100, 703, 485), Fixed, Fixed, std::nullopt, Fixed},
      {"smaller than the minimum", QRect(10, 10, 300, 200), Fixed, NoLimit, QPoint(10, 10), Fixed},
      {"larger, resizable", QRect(10, 10, 1400, 900), Fixed, NoLimit, QPoint(10, 10),
       QSize(1400, 900)},
      {"larger, fixed", QRect(10, 10, 1400, 900), Fixed, Fixed, QPoint(10, 10), Fixed},
      {"empty size", QRect(10, 10, 0, 0), Fixed, Fixed, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowPlacement placement = RestoredPlacement(c.stored, screens, c.minimum, c.maximum);
    EXPECT_EQ(placement.position, c.position);
    EXPECT_EQ(placement.size, c.size);
  }
}

class WindowSettingsTest : public WindowTest {
 protected:
  void TearDown() override {
    window.reset();  // before the settings it was given
    WindowTest::TearDown();
  }
  // The Y-scale menu over the value labels, as the mouse opens and chooses it.
  void ChooseScale(const QString& caption) {
    window->show();
    ChartView* chart = window->Chart();
    QTest::mouseClick(chart, Qt::RightButton, {}, QPoint(5, 100));
    QMenu* menu = chart->PopupMenu1();
    ASSERT_TRUE(menu->isVisible());
    for (QAction* a : menu->actions()) {
      if (a->text() == caption) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        return;
      }
    }
    ADD_FAILURE() << caption.toStdString();
  }
  QString File() const { return dir.filePath("config/induvantix/induvantix.conf"); }
  void WriteFile(const std::string& bytes) {
    QDir().mkpath(dir.filePath("config/induvantix"));
    std::ofstream(File().toStdString(), std::ios::binary) << bytes;
  }
};

TEST_F(WindowSettingsTest, AFileThatCannotBeReadGivesTheDefaults) {
  const struct {
    const char* name;
    std::string bytes;  // nothing written for ""
  } cases[] = {
      {"missing", ""},
      {"values of the wrong kind",
       "[window]\nx=left\ny=1\nwidth=703\nheight=485\n[chart]\nliveScaleMode=7\n"},
      // Readable values before a torn section: none of the file is trusted.
      {"broken part way", "[window]\nx=30\ny=20\nwidth=703\nheight=485\n[chart\nliveScaleMode=2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(File());
    if (!c.bytes.empty()) WriteFile(c.bytes);
    {
      WindowSettings read(File());
      EXPECT_EQ(read.Geometry(), std::nullopt);
      EXPECT_EQ(read.LiveScaleMode(), std::nullopt);
      EXPECT_EQ(read.LastFolder(WindowSettings::Folder::Load), "");
      EXPECT_EQ(read.LastFilter("Save/export data"), "");
      // It is written anew at the first change, and then read back whole.
      read.SetLiveScaleMode(3);
      read.SetLastFilter("Save/export data", "CSV (*.csv)");
    }
    WindowSettings again(File());
    EXPECT_EQ(again.LiveScaleMode(), 3);
    EXPECT_EQ(again.LastFilter("Save/export data"), "CSV (*.csv)");
    EXPECT_EQ(again.LastFilter("Save table"), "");
    EXPECT_EQ(again.Geometry(), std::nullopt);
  }
}

TEST_F(WindowSettingsTest, TheWindowComesBackWhereItWasClosedUnlessThatIsOffScreen) {
  WindowSettings stored(File());
  windowSettings = &stored;
  Open(3, false);
  const QPoint centred = window->pos();
  window->show();
  window->move(60, 40);
  ASSERT_TRUE(window->close());
  ASSERT_EQ(stored.Geometry(), QRect(60, 40, 703, 485));
  EXPECT_FALSE(stored.Maximised());

  {
    WindowSettings next(File());
    windowSettings = &next;
    Open(3, false);
    EXPECT_EQ(window->pos(), QPoint(60, 40));
    EXPECT_EQ(window->size(), QSize(703, 485));
    // A screen that has gone: the window is centred again.
    next.SetGeometry(QRect(9000, 40, 703, 485));
    Open(3, false);
    EXPECT_EQ(window->pos(), centred);
    window.reset();
  }
  // Without settings nothing is restored.
  windowSettings = nullptr;
  Open(3, false);
  EXPECT_EQ(window->pos(), centred);
}

// Closed maximised, it opens maximised; closed normal again, it opens normal. (Where it returns to
// from maximised needs a window manager: the X tests check that.)
TEST_F(WindowSettingsTest, AWindowClosedMaximisedOpensMaximised) {
  WindowSettings stored(File());
  windowSettings = &stored;
  Open(3, false);
  window->showMaximized();
  QApplication::processEvents();
  ASSERT_TRUE(window->close());
  EXPECT_TRUE(stored.Maximised());

  Open(3, false);
  window->show();
  EXPECT_TRUE(ServeFor(5000, [&] { return window->isMaximized(); }));
  window->showNormal();
  QApplication::processEvents();
  ASSERT_TRUE(window->close());
  EXPECT_FALSE(stored.Maximised());
  Open(3, false);
  window->show();
  EXPECT_FALSE(window->isMaximized());
}

TEST_F(WindowSettingsTest, NewLiveRecordsTakeTheYScaleLastChosenForOne) {
  // The meter's own choice for new live records, as a window without settings makes them.
  Open(3);
  Connect();
  New()->click();
  const int meterDefault = window->LiveRecord()->ScaleMode();
  ASSERT_NE(meterDefault, 5);

  WindowSettings stored(File());
  windowSettings = &stored;
  Open(3);
  Connect();
  New()->click();
  EXPECT_EQ(window->LiveRecord()->ScaleMode(), meterDefault);
  // A choice for a loaded record is not remembered; one for the live record is.
  auto loaded = tdatarec::CreateEmpty(1, 0, 0, 0);
  loaded->AddSample(TSample{45000.0, {1, 0, 0}});
  loaded->SaveToFile(Path("loaded.ivx"));
  window->LoadRecordFile(Path("loaded.ivx"));
  ChooseScale("0..20 mT");
  EXPECT_EQ(window->SelectedRecord()->ScaleMode(), 4);
  EXPECT_EQ(stored.LiveScaleMode(), std::nullopt);
  List()->setCurrentIndex(0);
  ChooseScale("0..200 mT");
  EXPECT_EQ(stored.LiveScaleMode(), 5);
  New()->click();
  EXPECT_EQ(window->LiveRecord()->ScaleMode(), 5);
  EXPECT_FALSE(window->LiveRecord()->Modified());

  // The next run's first live record.
  WindowSettings next(File());
  windowSettings = &next;
  Open(3);
  Connect();
  New()->click();
  EXPECT_EQ(window->LiveRecord()->ScaleMode(), 5);
  window.reset();
}

// The chart's |B| trace and clock time, chosen by key and from the plot area's menu, come back in
// the next run; values the program never writes leave them off.
TEST_F(WindowSettingsTest, TheChartsTraceAndClockTimeChoicesComeBackInTheNextRun) {
  WriteFile("[chart]\nmagnitudeTrace=maybe\nclockTime=1\n");
  WindowSettings stored(File());
  windowSettings = &stored;
  Open(3);
  Connect();
  New()->click();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ChartView* chart = window->Chart();
  auto* menu = chart->findChild<QMenu*>("PlotMenu");
  QAction* magnitude = menu->findChild<QAction*>("magnitude1");
  QAction* clockTime = menu->findChild<QAction*>("clocktime1");
  ASSERT_TRUE(magnitude && clockTime);
  EXPECT_FALSE(chart->Options().magnitude);
  EXPECT_FALSE(chart->Options().clockTime);

  chart->setFocus();
  QTest::keyClick(chart, Qt::Key_B);
  EXPECT_TRUE(chart->Options().magnitude);
  EXPECT_TRUE(magnitude->isChecked());
  EXPECT_TRUE(stored.ChartMagnitudeTrace());
  QTest::keyClick(chart, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(menu->isVisible());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(clockTime).center());
  EXPECT_TRUE(chart->Options().clockTime);
  EXPECT_TRUE(stored.ChartClockTime());
  // Off again by the menu, the other left alone.
  QTest::keyClick(chart, Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(menu->isVisible());
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(magnitude).center());
  EXPECT_FALSE(chart->Options().magnitude);
  EXPECT_FALSE(stored.ChartMagnitudeTrace());
  EXPECT_TRUE(stored.ChartClockTime());

  WindowSettings next(File());
  windowSettings = &next;
  Open(3);
  chart = window->Chart();
  EXPECT_FALSE(chart->Options().magnitude);
  EXPECT_TRUE(chart->Options().clockTime);
  menu = chart->findChild<QMenu*>("PlotMenu");
  EXPECT_TRUE(menu->findChild<QAction*>("clocktime1")->isChecked());
  EXPECT_FALSE(menu->findChild<QAction*>("magnitude1")->isChecked());
  // The T key turns it off, and that too is kept.
  window->show();
  chart->setFocus();
  QTest::keyClick(chart, Qt::Key_T);
  EXPECT_FALSE(chart->Options().clockTime);
  EXPECT_FALSE(WindowSettings(File()).ChartClockTime());
  window.reset();
}

// Notes where the next file dialog opened, picks a filter, types a name (unless none is given:
// the name offered is kept) and accepts it.
void AcceptNextFileDialog(const QString& typed, int filterDowns, QString& folderShown,
                          QString& filterShown) {
  WhenShown<QFileDialog>([=, &folderShown, &filterShown](QFileDialog* dialog) {
    folderShown = dialog->directory().absolutePath();
    filterShown = dialog->selectedNameFilter();
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(types && name);
    for (int i = 0; i < filterDowns; ++i) QTest::keyClick(types, Qt::Key_Down);
    // Set rather than typed: the name's completion would add its extension once more.
    if (!typed.isEmpty()) name->setText(typed);
    if (QWidget* completions = QApplication::activePopupWidget()) {
      QTest::keyClick(completions, Qt::Key_Escape);
    }
    // A name that would make the dialog ask (no such file to open) cancels it instead, so that a
    // fault fails the test rather than hanging it in a message box.
    const QFileInfo target(QDir(folderShown).filePath(name->text()));
    if (dialog->acceptMode() == QFileDialog::AcceptOpen && !target.exists()) {
      QTest::keyClick(name, Qt::Key_Escape);
      return;
    }
    QTest::keyClick(name, Qt::Key_Return);
  });
}

TEST_F(WindowSettingsTest, DialogsOpenInTheLastFoldersOfLoadAndSaveWithTheLastSaveFilter) {
  for (const char* folder : {"loads", "saves"}) QDir(dir.path()).mkpath(folder);
  const auto in = [&](const char* folder) { return QDir(dir.filePath(folder)).absolutePath(); };
  std::ofstream(dir.filePath("loads/old.ivx").toStdString()) << "x";
  std::ofstream(dir.filePath("saves/c.ivx").toStdString()) << "x";
  const auto saveDialog = [](const QString& name) {
    return UserPrompts::FileDialog{"Save/export data",
                                   {{"Raw data (*.ivx)", "*.ivx"}, {"CSV (*.csv)", "*.csv"}},
                                   1,
                                   name.toStdString()};
  };
  const UserPrompts::FileDialog open{"Load data", {{"raw data (*.ivx)", "*.ivx"}}, 1, ""};
  QString folder, filter;
  {
    // Nothing remembered yet: names with their folders, and the caller's filter.
    WindowSettings stored(File());
    QtUserPrompts qtPrompts;
    qtPrompts.SetSettings(&stored);
    UserPrompts::FileDialog openOld = open;
    openOld.fileName = (in("loads") + "/old.ivx").toStdString();
    AcceptNextFileDialog("", 0, folder, filter);
    ASSERT_TRUE(qtPrompts.AskOpenFile(openOld));
    AcceptNextFileDialog("", 1, folder, filter);
    const auto saved = qtPrompts.AskSaveFile(saveDialog(in("saves") + "/a"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fileName, (in("saves") + "/a.csv").toStdString());
    EXPECT_EQ(filter, "Raw data (*.ivx)");
  }
  // The next run, with bare names: each dialog where its kind was last used, the save dialog with
  // the filter last chosen.
  WindowSettings stored(File());
  QtUserPrompts qtPrompts;
  qtPrompts.SetSettings(&stored);
  AcceptNextFileDialog("old.ivx", 0, folder, filter);
  EXPECT_TRUE(qtPrompts.AskOpenFile(open));
  EXPECT_EQ(folder, in("loads"));
  AcceptNextFileDialog("", 0, folder, filter);
  const auto saved = qtPrompts.AskSaveFile(saveDialog("Live1"));
  EXPECT_EQ(folder, in("saves"));
  EXPECT_EQ(filter, "CSV (*.csv)");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->fileName, (in("saves") + "/Live1.csv").toStdString());
  // A remembered folder that has gone is left out (the dialog opens where it was last).
  QDir(in("loads")).removeRecursively();
  AcceptNextFileDialog("c.ivx", 0, folder, filter);
  EXPECT_TRUE(qtPrompts.AskOpenFile(open));
  EXPECT_EQ(folder, in("saves"));
  EXPECT_EQ(stored.LastFolder(WindowSettings::Folder::Load), in("saves"));
}

// The program's own start: the settings file in $XDG_CONFIG_HOME/induvantix/.
TEST_F(WindowSettingsTest, TheProgramKeepsItsSettingsInTheUsersConfigurationFolder) {
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  const OwnStateFolder state(dir.path().toStdString());
  WriteFile("[window]\nx=30\ny=20\nwidth=703\nheight=485\n");
  CommandLine commandLine;
  commandLine.simulateAxes = 3;
  {
    WindowProgram program(commandLine, &prompts);
    EXPECT_EQ(program.Window().pos(), QPoint(30, 20));
    program.Window().show();
    program.Window().move(45, 35);
    ASSERT_TRUE(program.Window().close());
  }
  EXPECT_EQ(WindowSettings(File()).Geometry(), QRect(45, 35, 703, 485));
  qputenv("XDG_CONFIG_HOME", previous);
}

}  // namespace
