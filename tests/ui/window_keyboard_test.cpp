// The window from the keyboard alone: keys pressed on the shown, active window go where a user's
// would, to the widget that has the focus.
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolTip>
#include <cmath>

#include "chart/chart_view.h"
#include "records/datarec.h"
#include "window_fixture.h"

namespace {

constexpr double Second = 1.0 / 86400;
using Texts = std::vector<std::string>;

class WindowKeyboardTest : public WindowTest {
 protected:
  void ShowActive() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // A key as the user presses it: to the widget that has the focus.
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }
  // Alt and a button's underlined letter: the button is clicked once its press has been shown.
  template <class Done>
  static void Mnemonic(int key, Done done) {
    Press(key, Qt::AltModifier);
    EXPECT_TRUE(ServeFor(2000, done)) << "Alt+" << QKeySequence(key).toString().toStdString();
  }
  static QString Focused() {
    return QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName()
                                                  : QString("(none)");
  }
  // The objects Tab visits from the focus on, until it comes back.
  static QStringList TabCycle(int key = Qt::Key_Tab) {
    QStringList names;
    const QString start = Focused();
    for (int i = 0; i < 40; ++i) {
      Press(key);
      if (Focused() == start) break;
      names << Focused();
    }
    return names;
  }
  std::string WriteRecord(const char* name, int seconds) {
    auto made = tdatarec::CreateEmpty(1, 0, 0, 0);
    for (int i = 0; i < seconds; ++i)
      made->AddSample(TSample{45000.0 + i * Second, {static_cast<double>(i % 7), 0, 0}});
    made->SetViewStart(100 * Second);
    made->SetViewEnd(240 * Second);
    made->SetFixedTimeScale(true);
    made->SaveToFile(Path(name));
    return Path(name);
  }
  QTableWidget* Grid() const { return Find<QTableWidget>("manual"); }
  int Page() const { return Find<QStackedWidget>("Notebook1")->currentIndex(); }
};

TEST_F(WindowKeyboardTest, StartsInTheRecordListAndTabsThroughEachPageAsItReads) {
  Open(3);
  Connect();
  New()->click();  // live record selected: Remove and the toggle are disabled, so Tab skips them
  ShowActive();
  EXPECT_EQ(Focused(), "flist");
  EXPECT_EQ(TabCycle(), (QStringList{"PaintBox2", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5",
                                     "BitBtn6", "BitBtn7", "recbutton", "newbutton", "clrbutton",
                                     "savebutton", "BitBtn10", "BitBtn13"}));
  EXPECT_EQ(TabCycle(Qt::Key_Backtab).front(), "BitBtn13");

  Mnemonic(Qt::Key_M, [&] { return Page() == 1; });  // "&Manual"
  ASSERT_EQ(Page(), 1);
  Grid()->setFocus();
  EXPECT_EQ(TabCycle(), (QStringList{"BitBtn1", "BitBtn8", "BitBtn9", "BitBtn11", "BitBtn12"}));
  Mnemonic(Qt::Key_U, [&] { return Page() == 0; });  // "A&utomatic"
}

TEST_F(WindowKeyboardTest, ShortcutsRunTheRecordCommands) {
  Open(3);
  Connect();
  ShowActive();
  Press(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(Entries(), Texts{" Live"});
  Press(Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(window->Acquisition()->IsRecording());
  EXPECT_TRUE(Button("recbutton")->isChecked());
  Press(Qt::Key_R, Qt::ControlModifier);
  EXPECT_FALSE(window->Acquisition()->IsRecording());

  const std::string file = WriteRecord("kept.ivx", 300);
  prompts.ChooseOpen(UserPrompts::FileChoice{file, 1});
  Press(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Entries(), (Texts{" Live", "kept"}));
  prompts.ChooseOpen(UserPrompts::FileChoice{file, 1});
  Mnemonic(Qt::Key_L, [&] { return window->Records().Count() == 3; });  // "&Load"
  EXPECT_EQ(Entries(), (Texts{" Live", "kept", "kept"}));

  // Ctrl+S saves what the page shows.
  prompts.ChooseSave(std::nullopt);
  Press(Qt::Key_S, Qt::ControlModifier);
  Mnemonic(Qt::Key_M, [&] { return Page() == 1; });
  prompts.ChooseSave(std::nullopt);
  Press(Qt::Key_S, Qt::ControlModifier);
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[2].dialog.title, "Save/export data");
  EXPECT_EQ(asked[3].dialog.title, "Save table");
  EXPECT_TRUE(prompts.ScriptUsedUp());
}

TEST_F(WindowKeyboardTest, DeleteRemovesARecordOnlyFromTheRecordList) {
  Open(3);
  Connect();
  ShowActive();
  Button("BitBtn1")->click();  // a row whose tag is typed below
  window->LoadRecordFile(WriteRecord("a.ivx", 10));
  window->LoadRecordFile(WriteRecord("b.ivx", 10));
  ASSERT_EQ(Entries(), (Texts{"b", "a"}));

  // In a tag being typed, Delete deletes text.
  Mnemonic(Qt::Key_M, [&] { return Page() == 1; });
  Grid()->setFocus();
  Grid()->setCurrentCell(0, 4);
  QTest::keyClicks(Grid(), "n");
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
  QTest::keyClicks(editor, "orth");
  QTest::keyClick(editor, Qt::Key_Home);
  QTest::keyClick(editor, Qt::Key_Delete);
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(window->Table().Cell(1, 5), "orth");
  EXPECT_EQ(Entries(), (Texts{"b", "a"}));

  // In the record list it removes the selected record; on a button it does nothing.
  Mnemonic(Qt::Key_U, [&] { return Page() == 0; });
  Button("BitBtn10")->setFocus();
  Press(Qt::Key_Delete);
  EXPECT_EQ(Entries(), (Texts{"b", "a"}));
  List()->setFocus();
  Press(Qt::Key_Delete);
  EXPECT_EQ(Entries(), Texts{"a"});
}

TEST_F(WindowKeyboardTest, MainKeyboardPlusAndMinusAddAndDeleteRowsOutsideTheTags) {
  Open(3);
  Connect();
  ShowActive();
  Mnemonic(Qt::Key_M, [&] { return Page() == 1; });
  const int rowsBefore = window->Table().RowCount();
  // On the Add button and on a reading cell; Shift is how a US layout types plus.
  Button("BitBtn1")->setFocus();
  Press(Qt::Key_Plus, Qt::ShiftModifier);
  EXPECT_EQ(window->Table().RowCount(), rowsBefore);  // the first Add fills the empty row
  EXPECT_FALSE(window->Table().FirstDataRowEmpty());
  Grid()->setFocus();
  Grid()->setCurrentCell(0, 1);
  Press(Qt::Key_Plus);
  Press(Qt::Key_Plus);
  EXPECT_EQ(window->Table().RowCount(), rowsBefore + 2);
  Press(Qt::Key_Minus);
  EXPECT_EQ(window->Table().RowCount(), rowsBefore + 1);
  EXPECT_EQ(Grid()->currentColumn(), 1);
  // With Ctrl the keys are not the commands.
  Press(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(window->Table().RowCount(), rowsBefore + 1);
  // The mnemonics reach the commands from a tag being typed.
  Grid()->setCurrentCell(0, 4);
  QTest::keyClicks(Grid(), "x");
  ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
  Mnemonic(Qt::Key_A, [&] { return window->Table().RowCount() == rowsBefore + 2; });  // "&Add"
}

TEST_F(WindowKeyboardTest, ChartKeysPageZoomToggleOpenTheMenuAndReadSamples) {
  Open(1);
  ShowActive();
  window->LoadRecordFile(WriteRecord("long.ivx", 1000));  // samples 0 .. 999 s, view from 100 s
  tdatarec* record = window->SelectedRecord();
  ASSERT_NE(record, nullptr);
  auto* chart = Find<ChartView>("PaintBox2");
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focused(), "PaintBox2");
  const auto view = [&] {
    return std::pair<double, double>(std::round(record->ViewStart() / Second * 1000) / 1000,
                                     std::round(record->ViewEnd() / Second * 1000) / 1000);
  };
  using View = std::pair<double, double>;
  const double window140 = chart->Geometry().PlotWidth / 4.0;  // the fixed scale's window

  Press(Qt::Key_Left);
  EXPECT_EQ(view().first, 99);
  Press(Qt::Key_Right);
  Press(Qt::Key_Right);
  EXPECT_EQ(view().first, 101);
  Press(Qt::Key_PageUp);
  EXPECT_NEAR(view().first, 101 - window140 / 7, 1e-3);
  Press(Qt::Key_Home);
  EXPECT_EQ(view().first, 0);
  Press(Qt::Key_PageDown);
  EXPECT_NEAR(view().first, window140 / 7, 1e-3);
  Press(Qt::Key_End);  // ends on the last sample's second, rounded up
  EXPECT_GE(view().second, 999);
  EXPECT_LE(view().second, 1000);
  // Zoom keys act only in the fitted scale, as dragging does.
  const View fixedView = view();
  Press(Qt::Key_Plus);
  EXPECT_EQ(view(), fixedView);

  // W flips the toggle as a click would: the whole record, 0 .. 1001 s (a multiple of 7).
  Press(Qt::Key_W);
  EXPECT_TRUE(Button("SpeedButton1")->isChecked());
  EXPECT_FALSE(record->FixedTimeScale());
  EXPECT_EQ(view(), (View{0, 1001}));
  Press(Qt::Key_Plus);  // the middle half, 250.25 .. 750.75 s, widened to 504 s
  EXPECT_EQ(view(), (View{248, 752}));

  // Shift+Right and Shift+Left read the samples in view one by one.
  Press(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(QToolTip::text().contains("00:04:08.000")) << QToolTip::text().toStdString();
  Press(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_TRUE(QToolTip::text().contains("00:04:09.000")) << QToolTip::text().toStdString();
  Press(Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_TRUE(QToolTip::text().contains("00:04:08.000")) << QToolTip::text().toStdString();

  Press(Qt::Key_Minus);  // twice the span, then no more than the whole record
  EXPECT_EQ(view(), (View{0, 1001}));
  Press(Qt::Key_W);
  EXPECT_FALSE(Button("SpeedButton1")->isChecked());
  EXPECT_TRUE(record->FixedTimeScale());

  // The Menu key and Shift+F10 open the chart's menu, which also holds the Y-scale menu.
  auto* menu = chart->findChild<QMenu*>("PlotMenu");
  ASSERT_NE(menu, nullptr);
  for (const auto& [key, modifiers] : {std::pair<int, Qt::KeyboardModifiers>{Qt::Key_Menu, {}},
                                       {Qt::Key_F10, Qt::ShiftModifier}}) {
    Press(key, modifiers);
    ASSERT_TRUE(menu->isVisible()) << key;
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
  }
  EXPECT_TRUE(menu->actions().contains(chart->PopupMenu1()->menuAction()));
}

// Every key of the window's own commands is in the README's table of keys and in the manual
// page's KEYS.
TEST_F(WindowKeyboardTest, EveryKeyOfTheWindowsCommandsIsDocumented) {
  Open(3);
  const auto read = [](const char* path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
  };
  QString table;
  for (const QString& line : read(SOURCE_DIR "/README.md").split('\n')) {
    if (line.startsWith('|')) table += line + '\n';
  }
  const QString manual = read(SOURCE_DIR "/dist/linux/induvantix.1");
  const QString keys = manual.mid(manual.indexOf(".SH KEYS"));
  int documented = 0;
  for (const QAction* action : window->actions()) {
    if (action->shortcut().isEmpty()) continue;
    const QString key = action->shortcut().toString(QKeySequence::PortableText);
    EXPECT_TRUE(table.contains("| " + key) || table.contains(", " + key))
        << key.toStdString() << " (" << action->text().toStdString() << ") is not in the README";
    EXPECT_TRUE(keys.contains(key)) << key.toStdString() << " is not in the manual page";
    ++documented;
  }
  EXPECT_GT(documented, 0);
}

}  // namespace
