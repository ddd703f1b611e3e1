#include "records/xlsx_spreadsheet.h"

#include <unistd.h>
#include <xlsxwriter.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "records/atomic_file.h"
#include "records/zip_member.h"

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

// A file of the system's temporary folder that is removed when this goes out of scope.
class TempFile {
 public:
  TempFile() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "induvantix-xlsx-XXXXXX").string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw SpreadsheetError("Cannot create a temporary workbook file");
    ::close(fd);
    path_ = pattern;
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void Check(lxw_error error, const std::string& fileName) {
  if (error != LXW_NO_ERROR) {
    throw SpreadsheetError("Cannot save " + fileName + ": " + lxw_strerror(error));
  }
}

// Writes the sheet to path with libxlsxwriter, row by row (which its constant memory mode needs).
void WriteXlsx(const std::string& path, const std::vector<std::vector<std::string>>& sheet,
               char decimal, const std::string& fileName) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  if (workbook == nullptr) throw SpreadsheetError("Cannot save " + fileName);
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, nullptr);
  lxw_error error = worksheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
  for (std::size_t r = 0; r < sheet.size() && error == LXW_NO_ERROR; ++r) {
    const auto& cells = sheet[r];
    for (std::size_t c = 0; c < cells.size() && error == LXW_NO_ERROR; ++c) {
      const std::string& text = cells[c];
      if (text.empty()) continue;
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      if (const auto number = CellNumber(text, decimal)) {
        error = worksheet_write_number(worksheet, row, col, *number, nullptr);
      } else {
        error = worksheet_write_string(worksheet, row, col, text.c_str(), nullptr);
      }
    }
  }
  // Closing also frees the workbook, so it happens whatever went wrong before.
  const lxw_error closeError = workbook_close(workbook);
  Check(error, fileName);
  Check(closeError, fileName);
}

// libxlsxwriter does not notice when writing its own temporary files fails (a full disk): it then
// packs a truncated sheet and reports success. So the finished file is read back: its sheet must
// end properly and hold the last row that has a value.
bool SheetIsComplete(std::string_view xlsx, const std::vector<std::vector<std::string>>& sheet) {
  const auto xml = ZipMember(xlsx, "xl/worksheets/sheet1.xml");
  if (!xml || !xml->ends_with("</worksheet>")) return false;
  for (std::size_t r = sheet.size(); r > 0; --r) {
    for (const std::string& text : sheet[r - 1]) {
      if (!text.empty()) {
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

void XlsxSpreadsheet::SetCellValue(int row, int column, const std::string& text) {
  if (workbooks_.empty()) throw SpreadsheetError("No workbook is open");
  if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns) {
    throw SpreadsheetError("No cell at row " + std::to_string(row) + ", column " +
                           std::to_string(column));
  }
  Sheet& sheet = workbooks_.back();
  const auto r = static_cast<std::size_t>(row - 1);
  const auto c = static_cast<std::size_t>(column - 1);
  if (sheet.size() <= r) sheet.resize(r + 1);
  if (sheet[r].size() <= c) sheet[r].resize(c + 1);
  sheet[r][c] = text;
}

void XlsxSpreadsheet::SaveFirstWorkbookAs(const std::string& fileName) {
  if (workbooks_.empty()) throw SpreadsheetError("No workbook is open");
  // libxlsxwriter writes a whole file by name; it goes to a private file first and is then
  // copied into the target through the atomic writer, so the target only ever changes whole.
  AtomicFileWriter out;
  if (!out.Open(fileName)) throw SpreadsheetError("Cannot save " + fileName);
  TempFile temp;
  WriteXlsx(temp.Path(), workbooks_.front(), locale_.Decimal, fileName);
  std::ifstream in(temp.Path(), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad()) throw SpreadsheetError("Cannot save " + fileName);
  if (!SheetIsComplete(bytes, workbooks_.front())) {
    throw SpreadsheetError("Cannot save " + fileName + ": the workbook was not written completely");
  }
  if (!out.Write(bytes) || !out.Commit()) throw SpreadsheetError("Cannot save " + fileName);
}

void XlsxSpreadsheet::Quit() {
  workbooks_.clear();
  started_ = false;
}
