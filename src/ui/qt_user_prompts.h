#pragma once

#include "user_prompts.h"

class QWidget;
class WindowSettings;

// The prompts as modal Qt message boxes and file dialogs over the main window.
class QtUserPrompts final : public UserPrompts {
 public:
  // Boxes and dialogs are centred over parent; the window title is the box caption where the
  // program's own title belongs.
  explicit QtUserPrompts(QWidget* parent = nullptr);
  void SetParent(QWidget* parent) { parent_ = parent; }
  // With settings, the file dialogs open in the folder of the last Load or Save (of any run) and a
  // save dialog offers the filter last chosen in it, and both are remembered on acceptance.
  void SetSettings(WindowSettings* settings) { settings_ = settings; }

  Answer AskYesNo(const std::string& text) override;
  Answer AskBeforeDeleting(const std::string& text) override;
  Answer AskYesNoAll(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  std::optional<FileChoice> AskOpenFile(const FileDialog& dialog) override;
  std::optional<FileChoice> AskSaveFile(const FileDialog& dialog) override;
  void SetBusy(bool busy) override;

 private:
  Answer AskWarning(const std::string& text, bool withAll, bool escapeAnswersNo = true);
  std::optional<FileChoice> RunFileDialog(const FileDialog& dialog, bool save);

  QWidget* parent_;
  WindowSettings* settings_ = nullptr;
};
