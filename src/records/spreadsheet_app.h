#pragma once

#include <stdexcept>
#include <string>

// An error that the spreadsheet reports after it has started, e.g. a workbook that cannot be
// saved under the given name. The exports pass it on to their caller unchanged.
class SpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The spreadsheet program that the workbook exports drive, one session per export:
// Start, AddWorkbook, SetCellValue..., SaveFirstWorkbookAs, Quit.
class SpreadsheetApp {
 public:
  virtual ~SpreadsheetApp() = default;
  // Starts a session; false when the spreadsheet cannot be started.
  virtual bool Start() = 0;
  // Opens a new workbook, which becomes the active one.
  virtual void AddWorkbook() = 0;
  // Sets a cell of the active workbook's first sheet from text; row and column count from 1.
  // How the text is interpreted (number or text) is the spreadsheet's business.
  virtual void SetCellValue(int row, int column, const std::string& text) = 0;
  // Saves the first open workbook under fileName; throws SpreadsheetError when it cannot.
  virtual void SaveFirstWorkbookAs(const std::string& fileName) = 0;
  // Ends the session.
  virtual void Quit() = 0;
};
