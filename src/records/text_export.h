#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "acquisition/locale_separators.h"
#include "acquisition/sample.h"

class TableCells;

// A text export that could not be written completely. Its message names the file and the
// input/output error; the earlier file of that name, if any, is still intact.
class ExportWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tab-separated text of a record: a header line ("Time" and X, or X, Y, Z unless the record
// has one channel), then per sample its relative time and one value per channel. Every line
// ends with CR LF.
std::string RecordText(int channelCount, std::span<const TSample> samples,
                       const LocaleSeparators& locale);

// Every row of the table, heading row included, its cells separated by TABs, CR LF after each.
std::string TableText(const TableCells& cells);

// Replaces fileName with text as one whole: readers see the old file or the complete new one.
// Throws SilentAbort when the file cannot be created (nothing is written) and ExportWriteError
// when writing fails (the earlier file stays as it was, no partial file is left).
void WriteExportFile(const std::string& fileName, std::string_view text);

void ExportTableToText(const std::string& fileName, const TableCells& cells);
