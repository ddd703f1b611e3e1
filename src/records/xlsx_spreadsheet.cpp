#include "records/xlsx_spreadsheet.h"

#include <unzip.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <memory>

#include "platform/memory_file.h"
#include "records/atomic_file.h"

namespace {

// Largest row and column that a worksheet can hold.
constexpr int MaxRows = 1048576;
constexpr int MaxColumns = 16384;

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char ch : s) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// The uncompressed bytes of one member of the zip archive at path, or nothing when the archive is
// damaged (a bad checksum included) or has no such member.
std::optional<std::string> ZipMember(const std::string& path, const char* name) {
  const std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(path.c_str()), unzClose);
  if (!zip || unzLocateFile(zip.get(), name, 1) != UNZ_OK) return std::nullopt;
  if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  int n = 0;
  while ((n = unzReadCurrentFile(zip.get(), buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  // Closing checks the checksum of a member read to its end.
  if (unzCloseCurrentFile(zip.get()) != UNZ_OK || n < 0) return std::nullopt;
  return bytes;
}

// systemError: the errno that a failed file operation of the library left, 0 for none.
void Check(lxw_error error, int systemError, const std::string& fileName) {
  if (error != LXW_NO_ERROR) {
    throw SpreadsheetError("Cannot save " + fileName + ": " +
                           (systemError != 0 ? ErrorReason(systemError) : lxw_strerror(error)));
  }
}

using Workbook = XlsxSpreadsheet::Workbook;
using Cell = XlsxSpreadsheet::Cell;

bool HasValue(const Cell& cell) {
  return cell.IsTime || !cell.Text.empty();
}

bool HasGaps(const WorkbookChart& c) {
  for (const ChartSeries& s : c.Series) {
    if (!s.GapRows.empty()) return true;
  }
  return false;
}

// The name of the hidden sheet that holds what a chart with gaps plots.
std::string PlotSheetName(const WorkbookChart& c) {
  return c.SheetName + " data";
}

// A chart sheet with a scatter chart of straight lines over ranges of the first sheet, or of the
// chart's hidden plot sheet when some of its cells are left out of the lines. The time axis lies
// at the bottom of the plot, whatever the sign of the values.
lxw_error AddChart(lxw_workbook* workbook, const std::string& dataSheet, const WorkbookChart& c) {
  lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_SCATTER_STRAIGHT);
  if (chart == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  const std::string plotSheet = HasGaps(c) ? PlotSheetName(c) : dataSheet;
  const auto first = static_cast<lxw_row_t>(c.FirstRow - 1);
  const auto last = static_cast<lxw_row_t>(c.LastRow - 1);
  const auto x = static_cast<lxw_col_t>(c.XColumn - 1);
  for (const ChartSeries& s : c.Series) {
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    if (series == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
    const auto column = static_cast<lxw_col_t>(s.Column - 1);
    chart_series_set_categories(series, plotSheet.c_str(), first, x, last, x);
    chart_series_set_values(series, plotSheet.c_str(), first, column, last, column);
    chart_series_set_name_range(series, dataSheet.c_str(), static_cast<lxw_row_t>(s.NameRow - 1),
                                column);
    lxw_chart_line line{};
    line.color = s.Rgb;
    line.width = 1;
    chart_series_set_line(series, &line);
  }
  chart_axis_set_name(chart->x_axis, c.XTitle.c_str());
  chart_axis_set_name(chart->y_axis, c.YTitle.c_str());
  if (!c.XNumberFormat.empty()) chart_axis_set_num_format(chart->x_axis, c.XNumberFormat.c_str());
  chart_axis_set_crossing_min(chart->y_axis);
  // A leading "=" would make the title a formula.
  const std::string title = c.Title.starts_with('=') ? " " + c.Title : c.Title;
  if (!title.empty()) chart_title_set_name(chart, title.c_str());
  lxw_chartsheet* sheet = workbook_add_chartsheet(workbook, c.SheetName.c_str());
  if (sheet == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  return chartsheet_set_chart(sheet, chart);
}

// The hidden sheet a chart with gaps plots: its x cells and series cells copied from the first
// sheet, at the same places, without the cells left out.
lxw_error AddPlotSheet(lxw_workbook* workbook, const Workbook& book, const WorkbookChart& c,
                       char decimal, lxw_format* timeFormat) {
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, PlotSheetName(c).c_str());
  if (sheet == nullptr) return LXW_ERROR_MEMORY_MALLOC_FAILED;
  worksheet_hide(sheet);
  std::vector<int> columns{c.XColumn};
  for (const ChartSeries& s : c.Series) columns.push_back(s.Column);
  lxw_error error = LXW_NO_ERROR;
  for (int row = c.FirstRow; row <= c.LastRow && error == LXW_NO_ERROR; ++row) {
    const auto r = static_cast<std::size_t>(row - 1);
    if (r >= book.Rows.size()) break;
    for (std::size_t k = 0; k < columns.size() && error == LXW_NO_ERROR; ++k) {
      if (k > 0 &&
          std::binary_search(c.Series[k - 1].GapRows.begin(), c.Series[k - 1].GapRows.end(), row)) {
        continue;
      }
      const auto col = static_cast<std::size_t>(columns[k] - 1);
      if (col >= book.Rows[r].size()) continue;
      const Cell& cell = book.Rows[r][col];
      if (cell.IsTime) {
        error = worksheet_write_number(sheet, static_cast<lxw_row_t>(r),
                                       static_cast<lxw_col_t>(col), cell.Time, timeFormat);
      } else if (const auto number = CellNumber(cell.Text, decimal)) {
        error = worksheet_write_number(sheet, static_cast<lxw_row_t>(r),
                                       static_cast<lxw_col_t>(col), *number, nullptr);
      }
    }
  }
  return error;
}

// Writes the workbook to path with libxlsxwriter, row by row (which its constant memory mode
// needs), then its charts.
void WriteXlsx(const std::string& path, const Workbook& book, char decimal,
               const std::string& fileName) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (workbook == nullptr) throw SpreadsheetError("Cannot save " + fileName);
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
  lxw_error error = worksheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
  lxw_format* timeFormat = nullptr;
  if (error == LXW_NO_ERROR && !book.TimeColumns.empty()) {
    timeFormat = workbook_add_format(workbook);
    format_set_num_format(timeFormat, "hh:mm:ss.000");
    // Wide enough for the whole time; a narrower column would show "#####" instead.
    for (std::size_t c = 0; c < book.TimeColumns.size() && error == LXW_NO_ERROR; ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      if (book.TimeColumns[c]) error = worksheet_set_column(worksheet, col, col, 13, nullptr);
    }
  }
  const auto& rows = book.Rows;
  for (std::size_t r = 0; r < rows.size() && error == LXW_NO_ERROR; ++r) {
    const auto& cells = rows[r];
    for (std::size_t c = 0; c < cells.size() && error == LXW_NO_ERROR; ++c) {
      const Cell& cell = cells[c];
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      if (cell.IsTime) {
        error = worksheet_write_number(worksheet, row, col, cell.Time, timeFormat);
      } else if (cell.Text.empty()) {
        continue;
      } else if (const auto number = CellNumber(cell.Text, decimal)) {
        error = worksheet_write_number(worksheet, row, col, *number, nullptr);
      } else {
        error = worksheet_write_string(worksheet, row, col, cell.Text.c_str(), nullptr);
      }
    }
  }
  for (const WorkbookChart& chart : book.Charts) {
    if (error == LXW_NO_ERROR) error = AddChart(workbook, worksheet->name, chart);
  }
  // After the chart sheets, so that the data sheet stays first and each chart sheet where it was.
  for (const WorkbookChart& chart : book.Charts) {
    if (error == LXW_NO_ERROR && HasGaps(chart)) {
      error = AddPlotSheet(workbook, book, chart, decimal, timeFormat);
    }
  }
  // Closing also frees the workbook, so it happens whatever went wrong before. It writes the
  // file; when that fails, errno tells why.
  errno = 0;
  const lxw_error closeError = workbook_close(workbook);
  const int closeErrno = errno;
  Check(error, 0, fileName);
  Check(closeError, closeErrno, fileName);
}

// libxlsxwriter does not notice when writing its own temporary files fails (a full disk): it then
// packs a truncated sheet and reports success. So the finished file is read back: its sheet must
// end properly and hold the last row that has a value.
bool SheetIsComplete(const std::string& xlsxPath, const Workbook& book) {
  const auto xml = ZipMember(xlsxPath, "xl/worksheets/sheet1.xml");
  if (!xml || !xml->ends_with("</worksheet>")) return false;
  // The hidden plot sheets follow as sheet2.xml and on.
  int plotSheets = 0;
  for (const WorkbookChart& chart : book.Charts) plotSheets += HasGaps(chart) ? 1 : 0;
  for (int k = 2; k < 2 + plotSheets; ++k) {
    const auto plot =
        ZipMember(xlsxPath, ("xl/worksheets/sheet" + std::to_string(k) + ".xml").c_str());
    if (!plot || !plot->ends_with("</worksheet>")) return false;
  }
  const auto& sheet = book.Rows;
  for (std::size_t r = sheet.size(); r > 0; --r) {
    for (const Cell& cell : sheet[r - 1]) {
      if (HasValue(cell)) {
        return xml->find("<row r=\"" + std::to_string(r) + "\"") != std::string::npos;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<double> CellNumber(std::string_view text, char decimal) {
  std::string_view rest = text;
  std::string plain;
  plain.reserve(text.size());
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    if (rest.front() == '-') plain += '-';
    rest.remove_prefix(1);
  }
  std::string_view exponent;
  if (const auto e = rest.find_first_of("eE"); e != std::string_view::npos) {
    exponent = rest.substr(e + 1);
    rest = rest.substr(0, e);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
      exponent.remove_prefix(1);
    }
    if (!AllDigits(exponent)) return std::nullopt;
  }
  const auto sep = rest.find(decimal);
  const std::string_view whole = rest.substr(0, sep);
  const std::string_view fraction =
      sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !AllDigits(whole)) || (!fraction.empty() && !AllDigits(fraction))) {
    return std::nullopt;
  }
  plain += whole.empty() ? "0" : whole;
  if (!fraction.empty()) {
    plain += '.';
    plain += fraction;
  }
  if (text.find_first_of("eE") != std::string_view::npos) {
    plain += text.substr(text.find_first_of("eE"));
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

bool XlsxSpreadsheet::Start() {
  workbooks_.clear();
  started_ = true;
  return true;
}

void XlsxSpreadsheet::AddWorkbook() {
  if (!started_) throw SpreadsheetError("The spreadsheet has not been started");
  workbooks_.emplace_back();
}

XlsxSpreadsheet::Cell& XlsxSpreadsheet::CellAt(int row, int column) {
  if (workbooks_.empty()) throw SpreadsheetError("No workbook is open");
  if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns) {
    throw SpreadsheetError("No cell at row " + std::to_string(row) + ", column " +
                           std::to_string(column));
  }
  auto& rows = workbooks_.back().Rows;
  const auto r = static_cast<std::size_t>(row - 1);
  const auto c = static_cast<std::size_t>(column - 1);
  if (rows.size() <= r) rows.resize(r + 1);
  if (rows[r].size() <= c) rows[r].resize(c + 1);
  return rows[r][c];
}

void XlsxSpreadsheet::SetCellValue(int row, int column, const std::string& text) {
  Cell& cell = CellAt(row, column);
  cell.Text = text;
  cell.IsTime = false;
}

void XlsxSpreadsheet::SetCellTime(int row, int column, double days) {
  // A cell holds finite numbers only.
  if (!std::isfinite(days)) throw SpreadsheetError("A time cell needs a finite time");
  Cell& cell = CellAt(row, column);
  cell.Text.clear();
  cell.Time = days;
  cell.IsTime = true;
  std::vector<bool>& timeColumns = workbooks_.back().TimeColumns;
  const auto c = static_cast<std::size_t>(column - 1);
  if (timeColumns.size() <= c) timeColumns.resize(c + 1);
  timeColumns[c] = true;
}

void XlsxSpreadsheet::AddChartSheet(const WorkbookChart& chart) {
  if (workbooks_.empty()) throw SpreadsheetError("No workbook is open");
  const auto inSheet = [](int row, int column) {
    return row >= 1 && row <= MaxRows && column >= 1 && column <= MaxColumns;
  };
  bool valid = chart.FirstRow <= chart.LastRow && !chart.Series.empty() &&
               inSheet(chart.FirstRow, chart.XColumn) && inSheet(chart.LastRow, chart.XColumn);
  for (const ChartSeries& s : chart.Series) {
    valid = valid && inSheet(s.NameRow, s.Column) && inSheet(chart.LastRow, s.Column);
  }
  if (!valid) throw SpreadsheetError("A chart needs series over rows of the sheet");
  workbooks_.back().Charts.push_back(chart);
}

void XlsxSpreadsheet::SaveFirstWorkbookAs(const std::string& fileName) {
  if (workbooks_.empty()) throw SpreadsheetError("No workbook is open");
  // libxlsxwriter writes a whole file by name; it goes to a file in memory first and is then
  // copied into the target through the atomic writer, so the target only ever changes whole.
  AtomicFileWriter out;
  if (!out.Open(fileName))
    throw SpreadsheetError("Cannot save " + fileName + ": " + out.ErrorText());
  const platform::MemoryFile temp;
  if (temp.Error() != 0) {
    throw SpreadsheetError("Cannot save " + fileName + ": " + ErrorReason(temp.Error()));
  }
  WriteXlsx(temp.Path(), workbooks_.front(), locale_.Decimal, fileName);
  const auto bytes = temp.Bytes();
  if (!bytes || !SheetIsComplete(temp.Path(), workbooks_.front())) {
    throw SpreadsheetError("Cannot save " + fileName + ": the workbook was not written completely");
  }
  if (!out.Write(*bytes) || !out.Commit()) {
    throw SpreadsheetError("Cannot save " + fileName + ": " + out.ErrorText());
  }
}

void XlsxSpreadsheet::Quit() {
  workbooks_.clear();
  started_ = false;
}
