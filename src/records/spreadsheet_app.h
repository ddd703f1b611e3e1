#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// An error that the spreadsheet reports after it has started, e.g. a workbook that cannot be
// saved under the given name. The exports pass it on to their caller unchanged.
class SpreadsheetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One line of a workbook chart: the values of a column of the first sheet, named by a cell.
struct ChartSeries {
  int NameRow = 1;
  int Column = 2;
  std::uint32_t Rgb = 0;  // line colour, 0xRRGGBB
  // Rows, in ascending order, whose cell keeps its value but is left out of the line (a gap).
  std::vector<int> GapRows = {};
};

// A chart on a sheet of its own: lines through the points (x, y) of the rows FirstRow..LastRow of
// the first sheet, x from XColumn, y from each series' column, at their true x positions.
struct WorkbookChart {
  std::string SheetName;
  int XColumn = 1;
  int FirstRow = 2;
  int LastRow = 2;
  std::vector<ChartSeries> Series;
  std::string XTitle;
  std::string YTitle;
  std::string XNumberFormat;  // how the x axis labels its values
  std::string Title = {};     // above the chart; none when empty
};

// The spreadsheet program that the workbook exports drive, one session per export:
// Start, AddWorkbook, SetCellValue / SetCellTime..., AddChartSheet, SaveFirstWorkbookAs, Quit.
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
  // Sets a cell of the first sheet to a time value in days, shown as "hh:mm:ss.000" (the time of
  // day to the millisecond).
  virtual void SetCellTime(int row, int column, double days) = 0;
  // Adds a chart sheet after the sheets the workbook has.
  virtual void AddChartSheet(const WorkbookChart& chart) = 0;
  // Saves the first open workbook under fileName; throws SpreadsheetError when it cannot.
  virtual void SaveFirstWorkbookAs(const std::string& fileName) = 0;
  // Ends the session.
  virtual void Quit() = 0;
};
