#pragma once

#include <span>
#include <string>

#include "core/locale_separators.h"
#include "core/sample.h"

class ExportFeedback;
class SpreadsheetApp;
class TableCells;

// The message shown when the spreadsheet cannot be started, exactly so.
inline constexpr const char* CantOpenExcelMessage = "Can''t open Excel";

// Writes a record to a new workbook: row 1 "Time", "X" (and "Y", "Z" for three channels), then
// per sample its time text and its values in general format. The busy cursor shows meanwhile.
// When the spreadsheet cannot be started the user is told so and nothing is written; errors the
// spreadsheet reports later are passed on after the cursor is restored and it is told to quit.
void ExportRecordToExcel(const std::string& fileName, int channelCount,
                         std::span<const TSample> samples, const LocaleSeparators& locale,
                         SpreadsheetApp& spreadsheet, ExportFeedback& feedback);

// Writes every cell of the table, heading row included, to a new workbook as text: cell (c, r)
// goes to sheet row r + 1, column c + 1. Failures as for ExportRecordToExcel; false when the
// spreadsheet could not be started.
bool ExportTableToExcel(const std::string& fileName, const TableCells& cells,
                        SpreadsheetApp& spreadsheet, ExportFeedback& feedback);
