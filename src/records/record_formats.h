#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/locale_separators.h"
#include "records/csv_export.h"
#include "records/field_units.h"

class ExportFeedback;
class SpreadsheetApp;
class tdatarec;

// What a writer may need besides the record: the separators of text files and workbooks, the
// workbook writer, where a workbook export says that it is busy or cannot run, the unit of a
// CSV file's values (the other kinds store mT) and the reference of a relative reading that a CSV
// file carries in columns of its own.
struct RecordWriteContext {
  const LocaleSeparators& locale;
  SpreadsheetApp& spreadsheet;
  ExportFeedback& feedback;
  FieldUnit csvUnit = FieldUnit::MilliTesla;
  std::optional<FieldReference> csvReference = std::nullopt;
};

// How --record keeps a recording safe while it goes on.
enum class RecordingSafekeeping {
  RewriteTheFile,           // the file itself is rewritten as a checkpoint
  CheckpointInStateFolder,  // a record file in the state folder until the file is written
  StreamAndSync,            // every sample is appended to the file and synced
};

// A kind of file a record can be written as.
struct RecordFormat {
  // The extension that chooses it on the command line (compared without case), with its dot.
  std::string extension;
  // The save dialog's filter, and the extensions that choose it when typed (lower case).
  std::string dialogCaption;
  std::string dialogPattern;
  std::vector<std::string> dialogExtensions;
  RecordingSafekeeping safekeeping;
  // Writes the file; throws what the record's save or export throws. A raw record file marks the
  // record unmodified.
  void (*write)(tdatarec& record, const std::string& fileName, const RecordWriteContext& context);
};

// Every kind, in the order of the save dialog's filters.
const std::vector<RecordFormat>& RecordFormats();

// The kind whose extension ends fileName, compared without case; null when there is none.
const RecordFormat* RecordFormatOf(const std::string& fileName);

// "FILE: unknown kind of file (use .ivx, .txt, ...)", naming every extension.
std::string UnknownRecordKindText(const std::string& fileName);
