#include "records/xlsx_spreadsheet.h"

#include <sys/mman.h>
#include <unistd.h>
#include <unzip.h>
#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>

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

// An anonymous file in memory that libxlsxwriter writes by name: it is never in any folder, so
// nothing of it can be left behind, whatever happens to the process.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& fileName)
      : fd_(::memfd_create("induvantix-xlsx", MFD_CLOEXEC)) {
    if (fd_ < 0) throw SpreadsheetError("Cannot save " + fileName + ": " + ErrorReason(errno));
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // A name that opens this file.
  const std::string& Path() const { return path_; }
  std::optional<std::string> Bytes() const {
    std::string bytes;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
      if (n < 0) return std::nullopt;
      if (n == 0) return bytes;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string path_;
};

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
bool SheetIsComplete(const std::string& xlsxPath,
                     const std::vector<std::vector<std::string>>& sheet) {
  const auto xml = ZipMember(xlsxPath, "xl/worksheets/sheet1.xml");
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
  // libxlsxwriter writes a whole file by name; it goes to a file in memory first and is then
  // copied into the target through the atomic writer, so the target only ever changes whole.
  AtomicFileWriter out;
  if (!out.Open(fileName))
    throw SpreadsheetError("Cannot save " + fileName + ": " + out.ErrorText());
  MemoryFile temp(fileName);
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
