#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/locale_separators.h"
#include "core/sample.h"
#include "records/atomic_file.h"

class TableCells;

// A text export that could not be written. Its message names the file and the reason; the
// earlier file of that name, if any, is still intact.
class ExportWriteError : public FileWriteError {
 public:
  using FileWriteError::FileWriteError;
};

// The tab-separated text of a record: a header line ("Time" and X, or X, Y, Z unless the record
// has one channel), then per sample its relative time and one value per channel. Every line
// ends with CR LF.
std::string RecordText(int channelCount, std::span<const TSample> samples,
                       const LocaleSeparators& locale);

// Every row of the table, heading row included, its cells separated by TABs, CR LF after each.
std::string TableText(const TableCells& cells);

// Replaces fileName with text as one whole: readers see the old file or the complete new one.
// Throws ExportWriteError when the file cannot be created or written; the earlier file then
// stays as it was and no partial file is left.
void WriteExportFile(const std::string& fileName, std::string_view text);

void ExportTableToText(const std::string& fileName, const TableCells& cells);
