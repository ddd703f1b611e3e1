/*
 * Turns each call into one string in calls, in call order, so a test can compare a whole export
 * with expected text. The two switches are read when Start and SaveFirstWorkbookAs run, so a test
 * sets them beforehand.
 */
#pragma once

#include <cstdio>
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
    // A refused start still leaves its line in calls.
    return !refuseStart;
  }
  void AddWorkbook() override { calls.push_back("AddWorkbook"); }
  void SetCellValue(int row, int column, const std::string& text) override {
    calls.push_back("Cell " + std::to_string(row) + " " + std::to_string(column) + " " + text);
  }
  void SetCellTime(int row, int column, double days) override {
    char ms[64];
    // Days become milliseconds, so 0.5 / 86400 gives "500.000"; three decimals round away
    // floating-point noise.
    std::snprintf(ms, sizeof ms, "%.3f", days * 86400000.0);
    calls.push_back("Time " + std::to_string(row) + " " + std::to_string(column) + " " + ms +
                    " ms");
  }
  void AddChartSheet(const WorkbookChart& chart) override {
    std::string call = "Chart " + chart.SheetName + " x " + std::to_string(chart.XColumn) +
                       " rows " + std::to_string(chart.FirstRow) + ".." +
                       std::to_string(chart.LastRow) + " series";
    for (const ChartSeries& s : chart.Series) {
      // Room for six hex digits and the terminator; a value above FFFFFF would be cut at seven
      // digits.
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "%06X", static_cast<unsigned>(s.Rgb));
      // Name row 1, column 2, pure red and a gap at row 5 add " 1/2/FF0000 gap 5".
      call += " " + std::to_string(s.NameRow) + "/" + std::to_string(s.Column) + "/" + rgb;
      for (const int row : s.GapRows) call += " gap " + std::to_string(row);
    }
    calls.push_back(call + " titles " + chart.XTitle + " " + chart.YTitle + " " +
                    chart.XNumberFormat + (chart.Title.empty() ? "" : " title " + chart.Title));
  }
  void SaveFirstWorkbookAs(const std::string& fileName) override {
    calls.push_back("SaveAs " + fileName);
    // Thrown after recording, so calls shows the failed attempt too.
    if (failSave) throw SpreadsheetError("cannot save " + fileName);
  }
  void Quit() override { calls.push_back("Quit"); }
};
