#include "records/excel_export.h"

#include <algorithm>
#include <functional>

#include "records/export_feedback.h"
#include "records/spreadsheet_app.h"
#include "records/table_cells.h"
#include "records/value_format.h"

namespace {

// One spreadsheet session around fill: busy cursor, start, new workbook, cells, save, quit.
// The target is never deleted beforehand: the spreadsheet replaces it only once the new workbook
// is complete, so a failed export keeps the earlier file.
void RunWorkbookExport(const std::string& fileName, SpreadsheetApp& spreadsheet,
                       ExportFeedback& feedback, const std::function<void(SpreadsheetApp&)>& fill) {
  feedback.BeginBusy();
  bool started = false;
  try {
    started = spreadsheet.Start();
  } catch (...) {
    started = false;
  }
  if (!started) {
    feedback.EndBusy();
    feedback.ShowMessage(CantOpenExcelMessage);
    return;
  }
  try {
    spreadsheet.AddWorkbook();
    fill(spreadsheet);
    spreadsheet.SaveFirstWorkbookAs(fileName);
  } catch (...) {
    spreadsheet.Quit();
    feedback.EndBusy();
    throw;
  }
  spreadsheet.Quit();
  feedback.EndBusy();
}

}  // namespace

void ExportRecordToExcel(const std::string& fileName, int channelCount,
                         std::span<const TSample> samples, const LocaleSeparators& locale,
                         SpreadsheetApp& spreadsheet, ExportFeedback& feedback) {
  const int channels = std::clamp(channelCount, 0, 3);
  RunWorkbookExport(fileName, spreadsheet, feedback, [&](SpreadsheetApp& app) {
    app.SetCellValue(1, 1, "Time");
    app.SetCellValue(1, 2, "X");
    if (channelCount == 3) {
      app.SetCellValue(1, 3, "Y");
      app.SetCellValue(1, 4, "Z");
    }
    if (samples.empty()) return;
    const double start = samples.front().DateTime;
    int row = 2;
    for (const TSample& s : samples) {
      app.SetCellValue(row, 1, FormatTimeOfDay(s.DateTime - start, locale));
      for (int c = 0; c < channels; ++c) {
        app.SetCellValue(row, c + 2, FormatGeneral(s.Value[c], locale));
      }
      ++row;
    }
  });
}

void ExportTableToExcel(const std::string& fileName, const TableCells& cells,
                        SpreadsheetApp& spreadsheet, ExportFeedback& feedback) {
  RunWorkbookExport(fileName, spreadsheet, feedback, [&](SpreadsheetApp& app) {
    const int rows = cells.RowCount();
    for (int r = 0; r < rows; ++r) {
      const int columns = cells.ColumnCount();
      for (int c = 0; c < columns; ++c) app.SetCellValue(r + 1, c + 1, cells.Cell(c, r));
    }
  });
}
