#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/locale_separators.h"
#include "records/spreadsheet_app.h"

// The number that a cell text reads as when typed into a spreadsheet: an optional sign, digits
// with at most one locale decimal separator, an optional exponent ("E-5"), nothing else. Any other
// text (blanks, the other separator, a time of day, "NAN") stays text.
std::optional<double> CellNumber(std::string_view text, char decimal);

// The spreadsheet without a spreadsheet program: collects the cells of each workbook and writes
// the first one as an .xlsx file. Cell texts that read fully as numbers are stored as numbers,
// everything else as text. The file replaces the target only once it is complete.
class XlsxSpreadsheet final : public SpreadsheetApp {
 public:
  explicit XlsxSpreadsheet(const LocaleSeparators& locale) : locale_(locale) {}

  bool Start() override;
  void AddWorkbook() override;
  void SetCellValue(int row, int column, const std::string& text) override;
  void SaveFirstWorkbookAs(const std::string& fileName) override;
  void Quit() override;

 private:
  // Rows from 1, each holding its cells from column 1; empty texts are empty cells.
  using Sheet = std::vector<std::vector<std::string>>;

  LocaleSeparators locale_;
  bool started_ = false;
  std::vector<Sheet> workbooks_;
};
