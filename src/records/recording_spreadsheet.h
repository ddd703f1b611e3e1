#pragma once

#include <string>
#include <vector>

#include "records/spreadsheet_app.h"

// A spreadsheet for tests: records every call as a line of text and can refuse to start or fail
// to save.
class RecordingSpreadsheet final : public SpreadsheetApp {
 public:
  bool refuseStart = false;
  bool failSave = false;
  std::vector<std::string> calls;

  bool Start() override {
    calls.push_back("Start");
    return !refuseStart;
  }
  void AddWorkbook() override { calls.push_back("AddWorkbook"); }
  void SetCellValue(int row, int column, const std::string& text) override {
    calls.push_back("Cell " + std::to_string(row) + " " + std::to_string(column) + " " + text);
  }
  void SaveFirstWorkbookAs(const std::string& fileName) override {
    calls.push_back("SaveAs " + fileName);
    if (failSave) throw SpreadsheetError("cannot save " + fileName);
  }
  void Quit() override { calls.push_back("Quit"); }
};
