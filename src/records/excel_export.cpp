#include "records/excel_export.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "records/export_feedback.h"
#include "records/record_name.h"
#include "records/spreadsheet_app.h"
#include "records/table_cells.h"
#include "records/trace_colours.h"
#include "records/value_format.h"

namespace {

constexpr double MsPerDay = 86400000.0;

// The time cell of a sample: the relative time rounded to the millisecond, so that the cell's
// "hh:mm:ss.000" shows the very text of the time column. A time no time format can show (negative
// after the clock was set back, or not a number in a damaged file) stays the text.
void SetTimeCell(SpreadsheetApp& app, int row, double days, const LocaleSeparators& locale) {
  const double ms = std::nearbyint(days * MsPerDay);
  if (std::isfinite(ms) && ms >= 0) {
    app.SetCellTime(row, 1, ms / MsPerDay);
  } else {
    app.SetCellValue(row, 1, FormatTimeOfDay(days, locale));
  }
}

// One spreadsheet session around fill: busy cursor, start, new workbook, cells, save, quit.
// The target is never deleted beforehand: the spreadsheet replaces it only once the new workbook
// is complete, so a failed export keeps the earlier file.
bool RunWorkbookExport(const std::string& fileName, SpreadsheetApp& spreadsheet,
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
    return false;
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
  return true;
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
    int row = 2;
    if (!samples.empty()) {
      const double start = samples.front().DateTime;
      for (const TSample& s : samples) {
        SetTimeCell(app, row, s.DateTime - start, locale);
        for (int c = 0; c < channels; ++c) {
          app.SetCellValue(row, c + 2, FormatGeneral(s.Value[c], locale));
        }
        ++row;
      }
    }
    if (channels == 0) return;
    // The channels against the time cells, in the chart's trace colours; an empty record keeps
    // an empty chart over the first data row.
    // Unreadable readings keep their cells but are gaps in the lines, which would otherwise
    // stretch the value axis over millions of mT. The title names the record as its file does.
    WorkbookChart chart{"Chart", 1, 2, std::max(2, row - 1), {}, "Time", "mT", "hh:mm:ss"};
    chart.Title = RecordChartTitle(
        NameWithoutFolderAndExtension(fileName),
        samples.empty() ? std::nullopt : std::optional<double>(samples.front().DateTime));
    for (int c = 0; c < channels; ++c) {
      ChartSeries series{1, c + 2, TraceRgb[static_cast<std::size_t>(c)]};
      for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!IsReadable(samples[i].Value[c])) series.GapRows.push_back(static_cast<int>(i) + 2);
      }
      chart.Series.push_back(std::move(series));
    }
    app.AddChartSheet(chart);
  });
}

bool ExportTableToExcel(const std::string& fileName, const TableCells& cells,
                        SpreadsheetApp& spreadsheet, ExportFeedback& feedback) {
  return RunWorkbookExport(fileName, spreadsheet, feedback, [&](SpreadsheetApp& app) {
    const int rows = cells.RowCount();
    for (int r = 0; r < rows; ++r) {
      const int columns = cells.ColumnCount();
      for (int c = 0; c < columns; ++c) app.SetCellValue(r + 1, c + 1, cells.Cell(c, r));
    }
  });
}
