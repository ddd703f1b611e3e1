#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/user_prompts.h"

// Prompts for widget tests: answers come from a script, in order. A prompt that the script does
// not expect fails the test (and is answered No or cancelled), so no test waits on a dialog.
class ScriptedPrompts final : public UserPrompts {
 public:
  enum class Kind { YesNo, YesNoAll, Message, Error, Open, Save };

  struct Asked {
    Kind kind;
    std::string text;   // question or message; empty for file dialogs
    FileDialog dialog;  // for file dialogs
  };

  ~ScriptedPrompts() override;

  void AnswerYesNo(Answer answer) { script_.push_back({Kind::YesNo, answer, {}}); }
  void AnswerYesNoAll(Answer answer) { script_.push_back({Kind::YesNoAll, answer, {}}); }
  void ExpectMessage() { script_.push_back({Kind::Message, Answer::Yes, {}}); }
  void ExpectError() { script_.push_back({Kind::Error, Answer::Yes, {}}); }
  // Nothing cancels the dialog.
  void ChooseOpen(std::optional<FileChoice> choice) { script_.push_back({Kind::Open, {}, choice}); }
  void ChooseSave(std::optional<FileChoice> choice) { script_.push_back({Kind::Save, {}, choice}); }

  // Runs once while the next prompt is open, as the acquisition thread's calls do.
  void WhileNextPromptIsOpen(std::function<void()> action) { during_ = std::move(action); }

  bool ScriptUsedUp() const { return script_.empty(); }
  // Every prompt shown so far; Take() also forgets them.
  const std::vector<Asked>& AskedSoFar() const { return asked_; }
  std::vector<Asked> Take();
  int BusyDepth() const { return busy_; }

  Answer AskYesNo(const std::string& text) override;
  // Scripted as a yes/no question.
  Answer AskBeforeDeleting(const std::string& text) override { return AskYesNo(text); }
  Answer AskYesNoAll(const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  std::optional<FileChoice> AskOpenFile(const FileDialog& dialog) override;
  std::optional<FileChoice> AskSaveFile(const FileDialog& dialog) override;
  void SetBusy(bool busy) override { busy_ += busy ? 1 : -1; }

 private:
  struct Step {
    Kind kind;
    Answer answer;
    std::optional<FileChoice> choice;
  };
  // The next step, when it is of this kind; fails the test otherwise.
  std::optional<Step> Next(Kind kind, const std::string& what);

  std::deque<Step> script_;
  std::function<void()> during_;
  std::vector<Asked> asked_;
  int busy_ = 0;
};
