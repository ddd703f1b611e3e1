/*
 * Runs QtUserPrompts against real Qt message boxes and file dialogs and checks what each one shows
 * and what each way of leaving it returns. A prompt call waits until its box is left, so every
 * case first registers a handler with WhenShown and only then makes the call; the handler plays
 * the user in the meantime. The cases sit in tables of input and expected result, and SCOPED_TRACE
 * tells which row failed. The file dialog cases work in a temporary folder that is made the
 * current one.
 */
#include "ui/qt_user_prompts.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "window_fixture.h"

namespace {

using Answer = UserPrompts::Answer;

// Answers the next warning box as the user would: a key press, or a click on a button by its text.
void AnswerNextBox(int key, const QString& button = {}) {
  // Both values are captured by copy, because the handler runs after this function has returned,
  // once the prompt opens its box.
  WhenShown<QMessageBox>([key, button](QMessageBox* box) {
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), "Warning");
    // An empty button text selects the key press, so rows that name a button can leave key at 0.
    if (button.isEmpty()) {
      QTest::keyClick(box, static_cast<Qt::Key>(key));
      return;
    }
    for (QAbstractButton* b : box->buttons()) {
      // Button texts can carry a mnemonic mark, so "&Yes" is compared as "Yes". text() returns a
      // copy, and the button itself keeps its mark.
      if (b->text().remove('&') == button) QTest::mouseClick(b, Qt::LeftButton);
    }
  });
}

TEST(QtUserPrompts, YesIsTheDefaultAndEscapeAnswersNo) {
  EnsureQtApp();
  QtUserPrompts prompts;
  const struct {
    bool withAll;
    int key;
    QString button;
    Answer answer;
  } cases[] = {{false, Qt::Key_Escape, {}, Answer::No}, {false, Qt::Key_Return, {}, Answer::Yes},
               {true, Qt::Key_Escape, {}, Answer::No},  {true, Qt::Key_Return, {}, Answer::Yes},
               {true, 0, "All", Answer::All},           {true, 0, "No", Answer::No},
               {false, 0, "Yes", Answer::Yes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SCOPED_TRACE(c.button.toStdString());
    AnswerNextBox(c.key, c.button);
    // For the row {true, 0, "All"} the handler clicks All inside AskYesNoAll, which then returns
    // Answer::All.
    const Answer answer = c.withAll
                              ? prompts.AskYesNoAll("rec is modified, continue without saveing?")
                              : prompts.AskYesNo("Clear current (Live) record");
    EXPECT_EQ(answer, c.answer);
  }
}

// A question whose No deletes something: Escape and the title bar's close button choose nothing.
TEST(QtUserPrompts, BeforeDeletingOnlyTheNoButtonAnswersNo) {
  EnsureQtApp();
  QtUserPrompts prompts;
  const struct {
    int key;
    QString button;
    // Decides before key and button do: the row with true here never reaches AnswerNextBox.
    bool closeBox;
    Answer answer;
  } cases[] = {{Qt::Key_Escape, {}, false, Answer::Closed},
               {0, {}, true, Answer::Closed},
               {Qt::Key_Return, {}, false, Answer::Yes},
               {0, "No", false, Answer::No},
               {0, "Yes", false, Answer::Yes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    SCOPED_TRACE(c.button.toStdString());
    if (c.closeBox) {
      WhenShown<QMessageBox>([](QMessageBox* box) { box->close(); });
    } else {
      AnswerNextBox(c.key, c.button);
    }
    EXPECT_EQ(prompts.AskBeforeDeleting("Delete them?"), c.answer);
  }
}

TEST(QtUserPrompts, MessagesShowTheirTextUnderTheProgramTitleUntilOk) {
  EnsureQtApp();
  QtUserPrompts prompts;
  const struct {
    bool error;
    QMessageBox::Icon icon;
  } cases[] = {{false, QMessageBox::NoIcon}, {true, QMessageBox::Critical}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Proves that the handler ran; without it a prompt that opened no box would pass, as its
    // checks would be skipped.
    bool shown = false;
    // Capturing by reference works here because the prompt call below returns only after the box
    // is gone, while shown and c still exist.
    WhenShown<QMessageBox>([&](QMessageBox* box) {
      shown = true;
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->text(), "Cannot write C:\\data.ivx");
      EXPECT_EQ(box->windowTitle(), "Induvantix 2000 USB  v. 3.03");
      // A failed assertion leaves only the handler, before front() could be called on an empty
      // list.
      ASSERT_EQ(box->buttons().size(), 1);
      QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    if (c.error) {
      prompts.ShowError("Cannot write C:\\data.ivx");
    } else {
      prompts.ShowMessage("Cannot write C:\\data.ivx");
    }
    EXPECT_TRUE(shown);
  }
}

// What the user does in a file dialog: picks a filter from the list (Down presses on it), types a
// name and presses Return, or presses Escape.
struct FileDialogUse {
  // Counted from the filter the dialog starts with: start filter 1 and one Down end at filter 2.
  int filterDowns = 0;
  std::string typed;
  // When set, the other two fields are ignored.
  bool cancel = false;
};

// filterShown is filled in only when the dialog opens, so the caller's variable must live until
// then; use is copied.
void UseNextFileDialog(const FileDialogUse& use, QString& filterShown) {
  WhenShown<QFileDialog>([&filterShown, use](QFileDialog* dialog) {
    // Read before any key is sent, so this is the filter offered at the start and not the one
    // picked later.
    filterShown = dialog->selectedNameFilter();
    if (use.cancel) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    // These are the object names inside Qt's own dialog; a native dialog of the platform would
    // have no such children.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(types && name);
    for (int i = 0; i < use.filterDowns; ++i) QTest::keyClick(types, Qt::Key_Down);
    // Drops any name already in the field, so that the result depends on the typed text alone.
    name->clear();
    QTest::keyClicks(name, QString::fromStdString(use.typed));
    // Return first closes the list of completions that typing may have opened.
    if (QWidget* completions = QApplication::activePopupWidget()) {
      QTest::keyClick(completions, Qt::Key_Escape);
    }
    QTest::keyClick(name, Qt::Key_Return);
  });
}

TEST(QtUserPrompts, FileDialogsReturnTheNameWithTheChosenFiltersExtensionAndItsNumber) {
  EnsureQtApp();
  QtUserPrompts prompts;
  QTemporaryDir dir;
  // The dialogs start in the current folder.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());
  // Read back from Qt instead of using dir.path(), as the two can differ where the temporary
  // folder is reached through a symbolic link.
  const std::string folder = QDir::currentPath().toStdString() + "/";
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // "open" case picks it.
  std::ofstream(folder + "old.ivx") << "x";

  const UserPrompts::FileDialog save{"Save/export data",
                                     {{"Raw data (*.ivx)", "*.ivx"},
                                      {"Text file with tab separators (*.txt)", "*.txt"},
                                      {"Excel (*.xls)", "*.xls"}},
                                     1,
                                     ""};
  // This description lacks the pattern, and the dialog is expected to show "raw data (*.ivx)"; the
  // save descriptions contain theirs already and are shown unchanged.
  const UserPrompts::FileDialog open{"Load data", {{"raw data", "*.ivx"}}, 1, ""};
  const struct {
    const char* name;
    bool save;
    // Filters count from 1, here and in filterIndex.
    int startFilter;
    FileDialogUse use;
    std::optional<std::string> file;  // relative to the folder; nothing: cancelled
    // Follows the filter, not the name: "d.ivx" typed under filter 2 keeps its extension and still
    // returns 2. Not looked at when the dialog is cancelled.
    int filterIndex;
    const char* filterShown;
  } cases[] = {
      {"save as offered", true, 1, {0, "a"}, "a.ivx", 1, "Raw data (*.ivx)"},
      {"second filter picked", true, 1, {1, "b"}, "b.txt", 2, "Raw data (*.ivx)"},
      {"third filter offered", true, 3, {0, "c"}, "c.xls", 3, "Excel (*.xls)"},
      {"extension typed",
       true,
       2,
       {0, "d.ivx"},
       "d.ivx",
       2,
       "Text file with tab separators (*.txt)"},
      {"save cancelled", true, 1, {0, "", true}, std::nullopt, 0, "Raw data (*.ivx)"},
      {"open", false, 1, {0, "old.ivx"}, "old.ivx", 1, "raw data (*.ivx)"},
      {"open cancelled", false, 1, {0, "", true}, std::nullopt, 0, "raw data (*.ivx)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QString filterShown;
    UseNextFileDialog(c.use, filterShown);
    // A copy, so the start filter of one case does not carry over to the next.
    UserPrompts::FileDialog request = c.save ? save : open;
    request.filterIndex = c.startFilter;
    const auto choice = c.save ? prompts.AskSaveFile(request) : prompts.AskOpenFile(request);
    EXPECT_EQ(filterShown.toStdString(), c.filterShown);
    if (!c.file) {
      EXPECT_FALSE(choice);
      continue;
    }
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->fileName, folder + *c.file);
    EXPECT_EQ(choice->filterIndex, c.filterIndex);
  }
  // The current folder belongs to the whole process, so later tests need the old one back.
  QDir::setCurrent(previous);
}

}  // namespace
