// The main window's keyboard: shortcuts, mnemonics, tooltips naming the keys, the Tab order, the
// first focus, and the manual table's plus and minus keys.
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>

#include "main_window.h"

namespace {

QString KeyText(const QKeySequence& keys) {
  return keys.toString(QKeySequence::NativeText);
}

}  // namespace

void TForm1::SetUpKeyboard() {
  // Record takes Ctrl+R, after its own letter, as New, Open and Save take theirs; no standard key
  // starts or stops a recording.
  const QKeySequence recordKey(Qt::CTRL | Qt::Key_R);
  // Texts with their mnemonics, and tooltips that name the keys.
  const struct {
    const char* name;
    const char* text;  // nullptr: the text stays as it is
    QString tip;
  } kButtons[] = {
      {"BitBtn2", nullptr, "Go to the start (Home in the chart)"},
      {"BitBtn3", nullptr, "Back by a seventh of the window (Page Up in the chart)"},
      {"BitBtn4", nullptr, "Step back (Left in the chart)"},
      {"BitBtn5", nullptr, "Step forward (Right in the chart)"},
      {"BitBtn6", nullptr, "Forward by a seventh of the window (Page Down in the chart)"},
      {"BitBtn7", nullptr, "Go to the end (End in the chart)"},
      {"recbutton", "&Record",
       "Start or stop recording into the live record (" + KeyText(recordKey) + ")"},
      {"newbutton", "&New", "Start a new live record (" + KeyText(QKeySequence::New) + ")"},
      {"clrbutton", "&Clear", "Clear the live record"},
      {"savebutton", "&Save",
       "Save or export the selected record (" + KeyText(QKeySequence::Save) + ")"},
      {"BitBtn10", "&Load", "Load a record file (" + KeyText(QKeySequence::Open) + ")"},
      {"removebutton", "R&emove",
       "Remove the selected record (" + KeyText(QKeySequence::Delete) + " in the record list)"},
      {"BitBtn13", "&Manual", "Show the manual measurement table"},
      {"BitBtn1", "&Add (+)", "Add the current reading as a row (+)"},
      {"BitBtn8", "&Delete (-)", "Delete the current row (-)"},
      {"BitBtn9", "Delete a&ll", "Delete every row"},
      {"BitBtn11", "&Save", "Save the table (" + KeyText(QKeySequence::Save) + ")"},
      {"BitBtn12", "A&utomatic", "Show the chart and the record list"},
  };
  for (const auto& b : kButtons) {
    auto* button = findChild<QPushButton*>(b.name);
    if (b.text != nullptr) button->setText(b.text);
    button->setToolTip(b.tip);
  }

  const auto shortcut = [this](const QKeySequence& keys, QWidget* owner, auto command) {
    auto* made = new QShortcut(keys, owner);
    connect(made, &QShortcut::activated, this, command);
    return made;
  };
  // A click, so that a disabled command stays disabled.
  const auto click = [this](const char* name) {
    return [button = findChild<QPushButton*>(name)] { button->click(); };
  };
  shortcut(QKeySequence::Open, this, click("BitBtn10"));
  shortcut(QKeySequence::New, this, click("newbutton"));
  shortcut(recordKey, this, click("recbutton"));
  // Save saves what the page shows: the selected record or the manual table.
  shortcut(QKeySequence::Save, this,
           [this, record = findChild<QPushButton*>("savebutton"),
            table = findChild<QPushButton*>("BitBtn11")] {
             (notebook_->currentIndex() == 0 ? record : table)->click();
           });
  // Delete removes a record only from the record list, so that it still edits text elsewhere.
  shortcut(QKeySequence::Delete, flist_, click("removebutton"))->setContext(Qt::WidgetShortcut);
  connect(chart_, &ChartView::WholeRecordKeyPressed, speedButton1_, &QPushButton::click);

  // Tab goes through each page as it reads: top to bottom, left to right.
  const auto chain = [this](std::initializer_list<const char*> names) {
    QWidget* previous = nullptr;
    for (const char* name : names) {
      auto* widget = findChild<QWidget*>(name);
      if (previous != nullptr) setTabOrder(previous, widget);
      previous = widget;
    }
  };
  chain({"flist", "PaintBox2", "BitBtn2", "BitBtn3", "BitBtn4", "BitBtn5", "BitBtn6", "BitBtn7",
         "SpeedButton1", "recbutton", "newbutton", "clrbutton", "savebutton", "BitBtn10",
         "removebutton", "BitBtn13"});
  chain({"manual", "BitBtn1", "BitBtn8", "BitBtn9", "BitBtn11", "BitBtn12"});
  // Tab leaves the table for its buttons; the arrow keys move between its cells.
  manual_->setTabKeyNavigation(false);
  flist_->setFocus();
}

bool TForm1::ManualPageKey(QObject* watched, const QKeyEvent& key) {
  const bool add = key.key() == Qt::Key_Plus, remove = key.key() == Qt::Key_Minus;
  if (!add && !remove) return false;
  const auto* widget = qobject_cast<QWidget*>(watched);
  const bool onGrid = widget == manual_ || manual_->isAncestorOf(widget);
  if (key.modifiers().testFlag(Qt::KeypadModifier)) {
    // The keypad's keys are the commands wherever they come from, the tag editor included.
    if (onGrid) {
      // A tag being typed goes to its own row before any row moves under the editor.
      if (QWidget* editor = manual_->indexWidget(manual_->currentIndex())) {
        emit manual_->itemDelegate()->commitData(editor);
        emit manual_->itemDelegate()->closeEditor(editor);
      }
    }
  } else {
    // The main keyboard's keys type text into a tag: they are commands only on the page's buttons
    // and on the grid's number and reading cells. Shift is how some layouts type +.
    if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
        Qt::NoModifier) {
      return false;
    }
    const bool onTag = ManualTable::IsEditableColumn(manual_->currentColumn() + 1);
    if (onGrid && (widget != manual_ || onTag)) return false;
  }
  if (add) {
    BitBtn1Click();
  } else {
    BitBtn8Click();
  }
  // On the grid the key is the command only: the grid's type-ahead search would move the current
  // row. On a button it keeps its ordinary effect.
  return onGrid;
}
