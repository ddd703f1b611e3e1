/*
 * Turns the program's questions, messages and file requests into modal Qt dialogs and maps their
 * outcome back to plain answers. The yes/no questions share AskWarning, which tells a chosen
 * button from a box merely dismissed. Opening and saving share RunFileDialog, which takes its
 * start folder and filter from the settings, if set, and writes them back only when a file was
 * chosen.
 */
#include "qt_user_prompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <memory>

#include "main_window.h"
#include "window_settings.h"

namespace {

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

// "Raw data (*.ivx)" already names its pattern; a description without one gets it appended, since
// the dialog reads the pattern from the parentheses.
QString NameFilter(const UserPrompts::FileFilter& filter) {
  QString text = ToQt(filter.description);
  if (!text.endsWith(')')) text += " (" + ToQt(filter.pattern) + ")";
  return text;
}

// "*.ivx" -> "ivx"; a pattern without a plain extension gives none.
QString SuffixOf(const UserPrompts::FileFilter& filter) {
  // Only a pattern starting with "*." and free of further wildcards gives a suffix: "*.*" leaves
  // "*" after the cut and so yields none, and no extension is then added to a typed name.
  const QString pattern = ToQt(filter.pattern);
  if (!pattern.startsWith("*.")) return {};
  const QString suffix = pattern.mid(2);
  return suffix.contains('*') || suffix.contains('?') ? QString() : suffix;
}

QString AppTitle() {
  return QString::fromLatin1(TForm1::Title);
}

// A message box that Escape and the title bar's close button dismiss without choosing a button;
// QMessageBox itself would take its No button for both.
class NoEscapeButtonBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      // Calls QDialog's reject directly, past QMessageBox's own handling, so no button is recorded
      // as clicked and AskWarning sees null.
      QDialog::reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    // The base class is not called, since it would record its escape button as the clicked one.
    event->accept();
    QDialog::reject();
  }
};

}  // namespace

QtUserPrompts::QtUserPrompts(QWidget* parent) : parent_(parent) {}

UserPrompts::Answer QtUserPrompts::AskWarning(const std::string& text, bool withAll,
                                              bool escapeAnswersNo) {
  std::unique_ptr<QMessageBox> owned;
  if (escapeAnswersNo) {
    owned = std::make_unique<QMessageBox>(QMessageBox::Warning, QMessageBox::tr("Warning"),
                                          ToQt(text), QMessageBox::Yes | QMessageBox::No, parent_);
  } else {
    owned = std::make_unique<NoEscapeButtonBox>(QMessageBox::Warning, QMessageBox::tr("Warning"),
                                                ToQt(text), QMessageBox::Yes | QMessageBox::No,
                                                parent_);
  }
  QMessageBox& box = *owned;
  // An added button has no standard button value, so its pointer is kept to recognise it after the
  // box closes.
  QAbstractButton* all =
      withAll ? box.addButton(QMessageBox::tr("All"), QMessageBox::YesRole) : nullptr;
  box.setDefaultButton(QMessageBox::Yes);
  if (escapeAnswersNo) box.setEscapeButton(QMessageBox::No);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Must come before the comparison with all, which is null too when that button was not asked
  // for; a dismissed box would otherwise answer All.
  if (clicked == nullptr) return Answer::Closed;
  if (clicked == all) return Answer::All;
  if (clicked == box.button(QMessageBox::Yes)) return Answer::Yes;
  if (clicked == box.button(QMessageBox::No)) return Answer::No;
  return Answer::Closed;
}

UserPrompts::Answer QtUserPrompts::AskYesNo(const std::string& text) {
  return AskWarning(text, false);
}

// Escape gives Closed here rather than No, so the caller can tell a dismissal from a deliberate
// refusal.
UserPrompts::Answer QtUserPrompts::AskBeforeDeleting(const std::string& text) {
  return AskWarning(text, false, false);
}

UserPrompts::Answer QtUserPrompts::AskYesNoAll(const std::string& text) {
  return AskWarning(text, true);
}

void QtUserPrompts::ShowMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, AppTitle(), ToQt(text), QMessageBox::Ok, parent_);
  box.exec();
}

void QtUserPrompts::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, AppTitle(), ToQt(text), QMessageBox::Ok, parent_);
  box.exec();
}

// Gives nothing on cancel, and the settings then stay untouched. Filter indexes are counted from 1
// in the request and the result, but from 0 in between.
std::optional<UserPrompts::FileChoice> QtUserPrompts::RunFileDialog(const FileDialog& request,
                                                                    bool save) {
  QFileDialog dialog(parent_, ToQt(request.title));
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << NameFilter(f);
  dialog.setNameFilters(filters);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setSizeGripEnabled(true);

  // A name typed without an extension gets the one of the filter chosen at that moment.
  auto useFilter = [&](qsizetype index) {
    if (index >= 0 && index < filters.size()) {
      dialog.setDefaultSuffix(SuffixOf(request.filters[static_cast<std::size_t>(index)]));
    }
  };
  // With three filters, index 2 starts at position 1, while 0 or 4 falls back to the first.
  int start = request.filterIndex >= 1 && request.filterIndex <= filters.size()
                  ? request.filterIndex - 1
                  : 0;
  const WindowSettings::Folder kind =
      save ? WindowSettings::Folder::Save : WindowSettings::Folder::Load;
  const QString title = ToQt(request.title);
  if (settings_ != nullptr) {
    // A name that brings its own folder keeps it; a remembered folder that has gone is skipped.
    const QString folder = settings_->LastFolder(kind);
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && !ToQt(request.fileName).contains('/')) {
      dialog.setDirectory(folder);
    }
    // Stays -1 for a load, or when the remembered filter is not among those offered now; the
    // requested filter then holds.
    const qsizetype remembered = save ? filters.indexOf(settings_->LastFilter(title)) : -1;
    if (remembered >= 0) start = static_cast<int>(remembered);
  }
  if (!filters.isEmpty()) {
    dialog.selectNameFilter(filters[start]);
    // The start filter's suffix is set by hand, because the signal that keeps it up to date is
    // connected only below.
    useFilter(start);
  }
  QObject::connect(&dialog, &QFileDialog::filterSelected,
                   [&](const QString& filter) { useFilter(filters.indexOf(filter)); });
  // Comes after the folder is set, so that a bare file name is taken in that folder.
  if (!request.fileName.empty()) dialog.selectFile(ToQt(request.fileName));

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  FileChoice choice;
  choice.fileName = dialog.selectedFiles().front().toStdString();
  const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
  // If the dialog reports a filter text that is not in the list, the one it started with counts as
  // chosen.
  choice.filterIndex = chosen >= 0 ? static_cast<int>(chosen) + 1 : start + 1;
  if (settings_ != nullptr) {
    settings_->SetLastFolder(kind, QFileInfo(dialog.selectedFiles().front()).absolutePath());
    // Filters are remembered per dialog title, so save dialogs with different titles don't
    // overwrite each other's choice.
    if (save) settings_->SetLastFilter(title, filters[choice.filterIndex - 1]);
  }
  return choice;
}

std::optional<UserPrompts::FileChoice> QtUserPrompts::AskOpenFile(const FileDialog& dialog) {
  return RunFileDialog(dialog, false);
}

std::optional<UserPrompts::FileChoice> QtUserPrompts::AskSaveFile(const FileDialog& dialog) {
  return RunFileDialog(dialog, true);
}

// Qt stacks override cursors, so each call with true needs one with false before the normal cursor
// returns.
void QtUserPrompts::SetBusy(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}
