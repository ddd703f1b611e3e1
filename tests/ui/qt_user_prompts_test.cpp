#include "ui/qt_user_prompts.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "window_fixture.h"

namespace {

using Answer = UserPrompts::Answer;

// Answers the next modal box as the user would: a key press, or a click on a button by its text.
// A box that the answer did not close is closed without a button, so a fault fails, not hangs.
void AnswerNextBox(int key, const QString& button = {}) {
  QTimer::singleShot(300, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(-1);
  });
  QTimer::singleShot(0, [key, button] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    if (!button.isEmpty()) {
      for (QAbstractButton* b : box->buttons()) {
        if (b->text().remove('&') == button) b->click();
      }
      return;
    }
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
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
               {true, 0, "All", Answer::All},           {true, 0, "No", Answer::No}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    AnswerNextBox(c.key, c.button);
    const Answer answer = c.withAll
                              ? prompts.AskYesNoAll("rec is modified, continue without saveing?")
                              : prompts.AskYesNo("Clear current (Live) record");
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace
