/*
 * Keeps one table that ties an extension to its dialog filter, its safekeeping and the function
 * that writes it. RecordFormatOf finds the entry for a file name, and its write function takes
 * from the context just what that export needs. The error text is built from the same table, so a
 * new entry is both recognised and named.
 */
#include "records/record_formats.h"

#include <algorithm>
#include <cctype>

#include "records/datarec.h"

namespace {

std::string Lower(std::string text) {
  // Taken as unsigned char because std::tolower is undefined for the negative values a non-ASCII
  // char can have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

const std::vector<RecordFormat>& RecordFormats() {
  // Static, so the pointers RecordFormatOf returns into it stay valid. The lambdas capture
  // nothing, as conversion to a plain function pointer requires.
  static const std::vector<RecordFormat> formats = {
      {".ivx",
       "Raw data (*.ivx)",
       "*.ivx",
       {".ivx"},
       RecordingSafekeeping::RewriteTheFile,
       [](tdatarec& record, const std::string& fileName, const RecordWriteContext&) {
         record.SaveToFile(fileName);
       }},
      {".txt",
       "Text file with tab separators (*.txt)",
       "*.txt",
       {".txt"},
       RecordingSafekeeping::CheckpointInStateFolder,
       [](tdatarec& record, const std::string& fileName, const RecordWriteContext& context) {
         record.ExportToText(fileName, context.locale);
       }},
      // The dialog has always offered .xls; it writes the same workbook as .xlsx.
      {".xlsx",
       "Excel (*.xls)",
       "*.xls",
       {".xls", ".xlsx"},
       RecordingSafekeeping::CheckpointInStateFolder,
       [](tdatarec& record, const std::string& fileName, const RecordWriteContext& context) {
         record.ExportToExcel(fileName, context.locale, context.spreadsheet, context.feedback);
       }},
      {".csv",
       "CSV (*.csv)",
       "*.csv",
       {".csv"},
       RecordingSafekeeping::StreamAndSync,
       [](tdatarec& record, const std::string& fileName, const RecordWriteContext& context) {
         record.ExportToCsv(fileName, context.csvUnit, context.csvReference);
       }},
  };
  return formats;
}

const RecordFormat* RecordFormatOf(const std::string& fileName) {
  const std::string name = Lower(fileName);
  for (const RecordFormat& format : RecordFormats()) {
    // Only extension counts here, not dialogExtensions: "A.XLSX" matches, "a.xls" gives null.
    if (name.ends_with(format.extension)) return &format;
  }
  return nullptr;
}

std::string UnknownRecordKindText(const std::string& fileName) {
  const std::vector<RecordFormat>& formats = RecordFormats();
  std::string kinds;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // The last of several gets " or ": four entries read ".ivx, .txt, .xlsx or .csv".
    if (i > 0) kinds += i + 1 == formats.size() ? " or " : ", ";
    kinds += formats[i].extension;
  }
  return fileName + ": unknown kind of file (use " + kinds + ")";
}
