#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "window_fixture.h"

namespace {

using Answer = UserPrompts::Answer;

class ManualPageTest : public WindowTest {
 protected:
  QTableWidget* Grid() const { return Find<QTableWidget>("manual"); }
  int DataRows() const { return window->Table().RowCount() - 1; }
  void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    const QString text = key == Qt::Key_Plus ? "+" : key == Qt::Key_Minus ? "-" : "";
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
  }
};

TEST_F(ManualPageTest, AddCopiesTheCurrentReadingOnlyWhileOnline) {
  Open(1, false);
  Button("BitBtn1")->click();
  EXPECT_EQ(window->Table().Tag(), 0);
  EXPECT_EQ(Grid()->verticalHeaderItem(0)->text(), "");

  Unplug(false);
  Connect();
  Button("BitBtn1")->click();
  Button("BitBtn1")->click();
  ASSERT_EQ(DataRows(), 2);
  const std::string x = ManualTable::ReadingCellText(window->Acquisition()->GetValueText(0));
  EXPECT_EQ(window->Table().Cell(2, 1), x);
  EXPECT_NE(x.find(','), std::string::npos) << x;  // the meter's decimal comma
  EXPECT_EQ(window->Table().Cell(2, 2), "");       // one-axis probe
  EXPECT_EQ(Grid()->verticalHeaderItem(1)->text(), "2");
  EXPECT_EQ(Grid()->item(1, 0)->text().toStdString(), x);
  EXPECT_EQ(Grid()->horizontalHeaderItem(0)->text(), "    X [mT]");

  // Add leaves the current cell and a selected block of cells as they were.
  Grid()->setCurrentCell(0, 1);
  Grid()->setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 4), true);
  ASSERT_EQ(Grid()->selectedItems().size(), 10);
  Button("BitBtn1")->click();
  EXPECT_EQ(DataRows(), 3);
  EXPECT_EQ(Grid()->currentRow(), 0);
  EXPECT_EQ(Grid()->currentColumn(), 1);
  EXPECT_EQ(Grid()->selectedItems().size(), 10);
}

TEST_F(ManualPageTest, OnlyTagCellsAreEditableAndEditsReachTheTable) {
  Open(3);
  Connect();
  Button("BitBtn1")->click();
  for (int column = 0; column < 7; ++column) {
    EXPECT_EQ(Grid()->item(0, column)->flags().testFlag(Qt::ItemIsEditable), column >= 3) << column;
  }
  Grid()->item(0, 4)->setText("north pole");
  EXPECT_EQ(window->Table().Cell(1, 5), "north pole");
  Button("BitBtn1")->click();
  EXPECT_EQ(Grid()->item(0, 4)->text(), "north pole");
}

TEST_F(ManualPageTest, KeypadPlusAndMinusWorkOnTheGridAndTheButtons) {
  Open(3);
  Connect();
  Key(Grid(), Qt::Key_Plus, Qt::KeypadModifier);
  Key(Button("BitBtn12"), Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier);
  Key(Button("BitBtn11"), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 3);
  // The main keyboard's plus and minus do nothing.
  Key(Grid(), Qt::Key_Plus, Qt::NoModifier);
  Key(Grid(), Qt::Key_Minus, Qt::NoModifier);
  EXPECT_EQ(DataRows(), 3);
  Key(Button("BitBtn9"), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 2);

  // Also while a tag is being typed; the key still reaches the editor.
  Grid()->editItem(Grid()->item(0, 3));
  auto* editor = Grid()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  Key(editor, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 3);
  EXPECT_EQ(editor->text(), "+");
}

TEST_F(ManualPageTest, KeypadMinusWhileATagIsTypedDoesNotMoveTheTagToAnotherRow) {
  Open(3);
  Connect();
  for (int i = 0; i < 3; ++i) Button("BitBtn1")->click();
  Grid()->setCurrentCell(1, 4);
  Grid()->editItem(Grid()->item(1, 4));
  auto* editor = Grid()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("tag of row 2");
  Key(editor, Qt::Key_Minus, Qt::KeypadModifier);
  ASSERT_EQ(DataRows(), 2);
  Grid()->setCurrentCell(0, 0);  // ends any editing still open
  QApplication::processEvents();
  for (int r = 1; r < window->Table().RowCount(); ++r) {
    EXPECT_EQ(window->Table().Cell(r, 5), "") << r;
    EXPECT_EQ(Grid()->item(r - 1, 4)->text(), "") << r;
  }
}

TEST_F(ManualPageTest, DeleteMovesTheCurrentRowAndDeleteAllAsksOnlyAfterChanges) {
  Open(3);
  Connect();
  Button("BitBtn9")->click();  // fresh table: no question
  for (int i = 0; i < 5; ++i) Button("BitBtn1")->click();
  Grid()->setCurrentCell(2, 0);
  Button("BitBtn8")->click();
  EXPECT_EQ(DataRows(), 4);
  EXPECT_EQ(Grid()->currentRow(), 1);
  EXPECT_EQ(Grid()->verticalHeaderItem(3)->text(), "4");

  prompts.AnswerYesNo(Answer::No);
  Button("BitBtn9")->click();
  EXPECT_EQ(DataRows(), 4);
  EXPECT_EQ(prompts.Take()[0].text, "Delete all data from table?");
  prompts.AnswerYesNo(Answer::Yes);
  Button("BitBtn9")->click();
  EXPECT_EQ(DataRows(), 1);
  EXPECT_EQ(Grid()->item(0, 0)->text(), "");
  EXPECT_EQ(window->Table().Tag(), 0);
  prompts.Take();

  // Deleting the only row still counts as a change.
  Button("BitBtn1")->click();
  Button("BitBtn8")->click();
  EXPECT_EQ(Grid()->verticalHeaderItem(0)->text(), "");
  prompts.AnswerYesNo(Answer::Yes);
  Button("BitBtn9")->click();
}

TEST_F(ManualPageTest, SaveWritesTheWholeTableAndKeepsTag) {
  Open(3);
  Connect();
  Button("BitBtn1")->click();
  prompts.ChooseSave(UserPrompts::FileChoice{Path("table"), 1});
  Button("BitBtn11")->click();
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].dialog.title, "Save table");
  EXPECT_EQ(asked[0].dialog.fileName, "");
  QFile file(QString::fromStdString(Path("table.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(
      lines[0],
      "No.\t    X [mT]\t    Y [mT]\t    Z [mT]\t    Tag 1\t    Tag 2\t    Tag 3\t    Tag 4\r");
  EXPECT_TRUE(lines[1].startsWith("1\t"));

  prompts.ChooseSave(UserPrompts::FileChoice{Path("table"), 2});
  Button("BitBtn11")->click();
  EXPECT_EQ(prompts.Take()[0].dialog.filterIndex, 1);
  QFile book(QString::fromStdString(Path("table.xls")));
  ASSERT_TRUE(book.open(QIODevice::ReadOnly));
  EXPECT_EQ(book.read(2), "PK");

  prompts.ChooseSave(std::nullopt);
  Button("BitBtn11")->click();
  EXPECT_EQ(prompts.Take()[0].dialog.filterIndex, 2);
  EXPECT_EQ(window->Table().Tag(), 1);
}

TEST_F(ManualPageTest, AFailedSaveNamesFileAndReason) {
  Open(3);
  for (const int filter : {1, 2}) {
    prompts.ChooseSave(UserPrompts::FileChoice{Path("missing/table"), filter});
    prompts.ExpectError();
    Button("BitBtn11")->click();
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, ScriptedPrompts::Kind::Error);
    EXPECT_EQ(asked[1].text, "Cannot save " +
                                 Path(filter == 1 ? "missing/table.txt" : "missing/table.xls") +
                                 ": no such file or directory");
  }
}

}  // namespace
