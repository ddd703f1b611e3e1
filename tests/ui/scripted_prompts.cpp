/*
 * Plays back expected prompts in place of real dialogs. The asking and showing methods record the
 * prompt in asked_ first and then let Next() match it against the front of script_, so a prompt
 * that fails the match still turns up in Take(). Steps left over when the object is destroyed fail
 * the test.
 */
#include "scripted_prompts.h"

#include <gtest/gtest.h>

#include <utility>

ScriptedPrompts::~ScriptedPrompts() {
  EXPECT_TRUE(script_.empty()) << script_.size() << " scripted prompt(s) never came";
}

std::vector<ScriptedPrompts::Asked> ScriptedPrompts::Take() {
  std::vector<Asked> taken;
  taken.swap(asked_);
  return taken;
}

std::optional<ScriptedPrompts::Step> ScriptedPrompts::Next(Kind kind, const std::string& what) {
  // during_ is emptied before the call, so a prompt opened by the action does not run it again.
  // The script is looked at only afterwards, so the action can still add the step that answers
  // this prompt.
  if (during_) std::exchange(during_, nullptr)();
  if (script_.empty() || script_.front().kind != kind) {
    // The step stays in the script: with a Message step in front, a yes/no question fails here,
    // and a later message still matches.
    ADD_FAILURE() << "unscripted prompt: " << what;
    return std::nullopt;
  }
  Step step = script_.front();
  script_.pop_front();
  return step;
}

UserPrompts::Answer ScriptedPrompts::AskYesNo(const std::string& text) {
  asked_.push_back({Kind::YesNo, text, {}});
  const auto step = Next(Kind::YesNo, "question \"" + text + "\"");
  return step ? step->answer : Answer::No;
}

UserPrompts::Answer ScriptedPrompts::AskYesNoAll(const std::string& text) {
  asked_.push_back({Kind::YesNoAll, text, {}});
  const auto step = Next(Kind::YesNoAll, "question with All \"" + text + "\"");
  return step ? step->answer : Answer::No;
}

void ScriptedPrompts::ShowMessage(const std::string& text) {
  asked_.push_back({Kind::Message, text, {}});
  Next(Kind::Message, "message \"" + text + "\"");
}

void ScriptedPrompts::ShowError(const std::string& text) {
  asked_.push_back({Kind::Error, text, {}});
  Next(Kind::Error, "error \"" + text + "\"");
}

std::optional<UserPrompts::FileChoice> ScriptedPrompts::AskOpenFile(const FileDialog& dialog) {
  asked_.push_back({Kind::Open, "", dialog});
  const auto step = Next(Kind::Open, "open dialog \"" + dialog.title + "\"");
  return step ? step->choice : std::nullopt;
}

std::optional<UserPrompts::FileChoice> ScriptedPrompts::AskSaveFile(const FileDialog& dialog) {
  asked_.push_back({Kind::Save, "", dialog});
  const auto step = Next(Kind::Save, "save dialog \"" + dialog.title + "\"");
  return step ? step->choice : std::nullopt;
}
