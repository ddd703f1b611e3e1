#pragma once

#include <optional>
#include <string>
#include <vector>

// Every question, message and file dialog the window shows goes through this seam, so that tests
// can script the user's answers and never block on a modal dialog.
class UserPrompts {
 public:
  // Closed: the box went away without a button being chosen.
  enum class Answer { Yes, No, All, Closed };

  struct FileFilter {
    std::string description;  // "Raw data (*.ivx)"
    std::string pattern;      // "*.ivx"
  };

  struct FileDialog {
    std::string title;
    std::vector<FileFilter> filters;
    int filterIndex = 1;   // filter offered first, counted from 1
    std::string fileName;  // name shown in the dialog at start
  };

  struct FileChoice {
    std::string fileName;
    int filterIndex = 1;  // the filter chosen, counted from 1
  };

  virtual ~UserPrompts() = default;

  // Warning box with Yes and No; Yes is the default, Escape answers No.
  virtual Answer AskYesNo(const std::string& text) = 0;
  // Warning box with Yes and No for a question whose No deletes something: Yes is the default, and
  // only the No button answers No; Escape and closing the box answer Closed.
  virtual Answer AskBeforeDeleting(const std::string& text) = 0;
  // Warning box with Yes, No and All; Yes is the default, Escape answers No.
  virtual Answer AskYesNoAll(const std::string& text) = 0;
  // Plain message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // The standard error box for a failed command.
  virtual void ShowError(const std::string& text) = 0;
  // Nothing when the dialog was cancelled. The folder and the file must exist.
  virtual std::optional<FileChoice> AskOpenFile(const FileDialog& dialog) = 0;
  // Nothing when the dialog was cancelled. Asks before overwriting; the folder must exist.
  virtual std::optional<FileChoice> AskSaveFile(const FileDialog& dialog) = 0;
  // Shows or takes back the busy (hourglass) cursor; calls nest.
  virtual void SetBusy(bool busy) = 0;
};
