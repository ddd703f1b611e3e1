#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <tuple>

#include "window_fixture.h"

namespace {

using Answer = UserPrompts::Answer;

class ManualPageTest : public WindowTest {
 protected:
  QTableWidget* Grid() const { return Find<QTableWidget>("manual"); }
  int DataRows() const { return window->Table().RowCount() - 1; }
  // The window shown and active on its manual page, so that keys reach it as they would a user's.
  void ShowManualPage() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(Button("BitBtn13"), Qt::LeftButton);
  }
  // The first key opens the cell's editor, which takes the focus and the rest; returns the editor.
  QWidget* TypeIntoCurrentCell(const QString& text) {
    QTest::keyClicks(Grid(), text.left(1));
    QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
    return QApplication::focusWidget();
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

TEST_F(ManualPageTest, KeypadKeysOnTheGridRunTheirCommandOnceAndMoveNoCell) {
  Open(3);
  Connect();
  ShowManualPage();
  for (int i = 0; i < 5; ++i) Button("BitBtn1")->click();
  // Every row holds the same reading; a reading column whose texts start with the key's sign is
  // where the grid's type-ahead search would find another row.
  const auto columnStartingWith = [&](char sign) {
    for (int c = 1; c <= 3; ++c) {
      if (window->Table().Cell(1, c).front() == sign) return c - 1;
    }
    ADD_FAILURE() << "no reading starts with " << sign;
    return 0;
  };

  Grid()->setCurrentCell(2, columnStartingWith('+'));
  QTest::keyClick(Grid(), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 6);
  EXPECT_EQ(Grid()->currentRow(), 2);

  // Deleting row 3 makes row 2 current; deleting row 2 keeps it.
  Grid()->setCurrentCell(2, columnStartingWith('-'));
  QTest::keyClick(Grid(), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 5);
  EXPECT_EQ(Grid()->currentRow(), 1);
  QTest::keyClick(Grid(), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 4);
  EXPECT_EQ(Grid()->currentRow(), 1);
  EXPECT_EQ(Grid()->verticalHeaderItem(3)->text(), "4");

  // On a tag cell the key opens no editor and types no sign.
  Grid()->setCurrentCell(1, 4);
  QTest::keyClick(Grid(), Qt::Key_Plus, Qt::KeypadModifier);
  QTest::keyClick(Grid(), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 4);
  EXPECT_EQ(Grid()->indexWidget(Grid()->currentIndex()), nullptr);
  for (int r = 1; r < window->Table().RowCount(); ++r) EXPECT_EQ(window->Table().Cell(r, 5), "");

  // The main keyboard's plus is typed into the tag; its minus deletes nothing.
  QTest::keyClick(Grid(), Qt::Key_Plus);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Minus);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();  // the editor commits once back in the event loop
  EXPECT_EQ(DataRows(), 4);
  EXPECT_EQ(window->Table().Cell(2, 5), "+-");
}

TEST_F(ManualPageTest, KeypadKeysWhileATagIsTypedKeepTheTagInItsRow) {
  Open(3);
  Connect();
  ShowManualPage();
  for (int i = 0; i < 4; ++i) Button("BitBtn1")->click();

  Grid()->setCurrentCell(1, 3);
  QWidget* editor = TypeIntoCurrentCell("north");
  ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
  QTest::keyClick(editor, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 5);
  EXPECT_EQ(window->Table().Cell(2, 4), "north");
  EXPECT_EQ(Grid()->currentRow(), 1);
  EXPECT_EQ(Grid()->currentColumn(), 3);

  // The tag typed into row 3 goes with row 3; row 4 moves up with its own empty tag.
  Grid()->setCurrentCell(2, 3);
  editor = TypeIntoCurrentCell("south");
  ASSERT_NE(qobject_cast<QLineEdit*>(editor), nullptr);
  QTest::keyClick(editor, Qt::Key_Minus, Qt::KeypadModifier);
  QApplication::processEvents();
  ASSERT_EQ(DataRows(), 4);
  EXPECT_EQ(Grid()->currentRow(), 1);
  const char* tags[] = {"", "north", "", "", ""};
  for (int r = 1; r < window->Table().RowCount(); ++r) {
    EXPECT_EQ(window->Table().Cell(r, 4), tags[r - 1]) << r;
    EXPECT_EQ(Grid()->item(r - 1, 3)->text().toStdString(), tags[r - 1]) << r;
  }
}

TEST_F(ManualPageTest, KeypadKeysOnThePageButtonsRunTheirCommand) {
  Open(3);
  Connect();
  ShowManualPage();
  QTest::keyClick(Button("BitBtn12"), Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier);
  QTest::keyClick(Button("BitBtn11"), Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 2);
  // The main keyboard's plus and minus too, for keyboards without a keypad.
  QTest::keyClick(Button("BitBtn11"), Qt::Key_Plus);
  EXPECT_EQ(DataRows(), 3);
  QTest::keyClick(Button("BitBtn11"), Qt::Key_Minus);
  EXPECT_EQ(DataRows(), 2);
  QTest::keyClick(Button("BitBtn9"), Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(DataRows(), 1);
  EXPECT_EQ(window->Table().Tag(), 1);
}

TEST_F(ManualPageTest, HeadingsShowLeftAlignedWithTheirLeadingBlanks) {
  Open(3);
  ShowManualPage();
  const QImage image = Grid()->grab().toImage();
  QHeaderView* header = Grid()->horizontalHeader();
  const int blanks = QFontMetrics(header->font()).horizontalAdvance("    ");
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // The first pixel column of the heading row in [left, right) that holds dark text.
  const auto inkFrom = [&](int left, int right) {
    for (int x = left; x < right; ++x) {
      for (int y = header->y() + 1; y < header->y() + header->height() - 1; ++y) {
        if (qGray(image.pixel(x, y)) < 100) return x - left;
      }
    }
    return -1;
  };
  // "No." in the corner has no blanks; every other heading begins with four.
  const int corner = Grid()->frameWidth();
  EXPECT_GE(inkFrom(corner + 1, header->x()), 0);
  EXPECT_LE(inkFrom(corner + 1, header->x()), margin + 3);
  for (int section = 0; section < 7; ++section) {
    const int left = header->x() + header->sectionViewportPosition(section);
    const int ink = inkFrom(left + 1, left + header->sectionSize(section) - 1);
    EXPECT_GE(ink, blanks) << section;
    EXPECT_LE(ink, blanks + margin + 3) << section;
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

  // A typed extension of a kind the table is written as decides the kind.
  for (const auto& [typed, filter, head] :
       {std::tuple{"typed.xlsx", 1, "PK"}, {"typed.txt", 2, "No."}, {"typed.dat", 2, "PK"}}) {
    SCOPED_TRACE(typed);
    prompts.ChooseSave(UserPrompts::FileChoice{Path(typed), filter});
    Button("BitBtn11")->click();
    QFile typedFile(QString::fromStdString(Path(typed)));
    ASSERT_TRUE(typedFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(typedFile.read(3).startsWith(head));
  }
  prompts.Take();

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

// Closing the window with readings or tags that no save has taken asks first, as for a modified
// record; No keeps the window open.
TEST_F(ManualPageTest, ClosingWithAnUnsavedTableAsks) {
  const std::string question = "Manual table is modified, continue without saveing?";
  Open(3);
  Connect();
  ShowManualPage();
  const auto close = [&] {
    window->close();
    return !window->isVisible();
  };
  EXPECT_TRUE(close());  // nothing entered yet
  ShowManualPage();

  Button("BitBtn1")->click();
  prompts.AnswerYesNoAll(Answer::No);
  EXPECT_FALSE(close());
  auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, ScriptedPrompts::Kind::YesNoAll);
  EXPECT_EQ(asked[0].text, question);

  // Saved: nothing to lose. A tag typed afterwards is new again; a failed save keeps it unsaved.
  prompts.ChooseSave(UserPrompts::FileChoice{Path("table"), 1});
  Button("BitBtn11")->click();
  EXPECT_TRUE(close());
  EXPECT_EQ(prompts.Take().size(), 1u);
  window->show();
  Grid()->item(0, 3)->setText("coil 2");
  ASSERT_EQ(window->Table().Cell(1, 4), "coil 2");
  prompts.ChooseSave(UserPrompts::FileChoice{Path("missing/table"), 1});
  prompts.ExpectError();
  Button("BitBtn11")->click();
  prompts.AnswerYesNoAll(Answer::No);
  EXPECT_FALSE(close());
  EXPECT_EQ(prompts.Take().back().text, question);

  // A modified record is asked about first; All answers for the table too.
  New()->click();
  Button("recbutton")->click();
  Pass(2);
  prompts.AnswerYesNoAll(Answer::All);
  EXPECT_TRUE(close());
  asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, " Live is modified, continue without saveing?");
  window->show();

  // Yes to each.
  prompts.AnswerYesNoAll(Answer::Yes);
  prompts.AnswerYesNoAll(Answer::Yes);
  EXPECT_TRUE(close());
  asked = prompts.Take();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, question);
  window->show();

  // Delete all leaves nothing to lose.
  prompts.AnswerYesNo(Answer::Yes);
  Button("BitBtn9")->click();
  prompts.AnswerYesNoAll(Answer::Yes);
  EXPECT_TRUE(close());
  asked = prompts.Take();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, " Live is modified, continue without saveing?");
}

}  // namespace
