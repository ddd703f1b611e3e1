#pragma once

#include <string>

// How a workbook export shows that it is busy and tells the user that it could not run.
class ExportFeedback {
 public:
  virtual ~ExportFeedback() = default;
  // Shows the busy cursor; EndBusy brings back the cursor that was shown before.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;
  // A plain message box with one OK button.
  virtual void ShowMessage(const std::string& text) = 0;
};
