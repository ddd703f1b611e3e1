#pragma once

#include "records/export_feedback.h"
#include "user_prompts.h"

// The workbook exports' busy cursor and message, shown through the window's prompts.
class PromptsExportFeedback final : public ExportFeedback {
 public:
  explicit PromptsExportFeedback(UserPrompts& prompts) : prompts_(prompts) {}
  void BeginBusy() override { prompts_.SetBusy(true); }
  void EndBusy() override { prompts_.SetBusy(false); }
  void ShowMessage(const std::string& text) override { prompts_.ShowMessage(text); }

 private:
  UserPrompts& prompts_;
};
