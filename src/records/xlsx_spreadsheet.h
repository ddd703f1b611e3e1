#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/locale_separators.h"
#include "records/spreadsheet_app.h"

// The number that a cell text reads as when typed into a spreadsheet: an optional sign, digits
// with at most one locale decimal separator, an optional exponent ("E-5"), nothing else. Any other
// text (blanks, the other separator, a time of day, "NAN") stays text.
std::optional<double> CellNumber(std::string_view text, char decimal);

// The spreadsheet without a spreadsheet program: collects the cells of each workbook and writes
// the first one as an .xlsx file. Cell texts that read fully as numbers are stored as numbers,
// everything else as text; time cells are numbers shown as "hh:mm:ss.000". Chart sheets follow the
// first sheet. The file replaces the target only once it is complete.
class XlsxSpreadsheet final : public SpreadsheetApp {
 public:
  explicit XlsxSpreadsheet(const LocaleSeparators& locale) : locale_(locale) {}

  bool Start() override;
  void AddWorkbook() override;
  void SetCellValue(int row, int column, const std::string& text) override;
  void SetCellTime(int row, int column, double days) override;
  void AddChartSheet(const WorkbookChart& chart) override;
  void SaveFirstWorkbookAs(const std::string& fileName) override;
  void Quit() override;

  // What a workbook collects until it is saved.
  struct Cell {
    std::string Text;  // empty: an empty cell, unless it holds a time
    double Time = 0;
    bool IsTime = false;
  };
  struct Workbook {
    // Rows from 1, each holding its cells from column 1.
    std::vector<std::vector<Cell>> Rows;
    std::vector<bool> TimeColumns;  // by column from 0: whether it holds a time
    std::vector<WorkbookChart> Charts;
  };

 private:
  Cell& CellAt(int row, int column);

  LocaleSeparators locale_;
  bool started_ = false;
  std::vector<Workbook> workbooks_;
};
