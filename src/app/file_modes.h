#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "core/locale_separators.h"
#include "records/field_limits.h"
#include "records/field_units.h"

class tdatarec;

// Writes the record as the kind its name's extension asks for (a raw record file marks it
// unmodified; a CSV file has its values in csvUnit); a workbook export's message goes to err.
// Returns a one-line reason on failure; the file that was there before is then unchanged.
std::optional<std::string> WriteRecord(tdatarec& record, const std::string& fileName,
                                       const LocaleSeparators& locale, std::ostream& err,
                                       FieldUnit csvUnit = FieldUnit::MilliTesla);

// Loads a record file for a headless mode; on failure says so in one line on err and returns null.
std::unique_ptr<tdatarec> LoadRecordOrSay(const std::string& in, std::ostream& err);

// --convert IN OUT: loads a record file and writes it as OUT's kind. Returns the exit code; a
// failure is reported as one line on err.
int RunConvert(const std::string& in, const std::string& out, const LocaleSeparators& locale,
               std::ostream& err, FieldUnit csvUnit = FieldUnit::MilliTesla);

// --stats IN [--whole] [--limits LIMITS] [--unit U]: prints the statistics table of the record
// file's stored view window (or of every sample) on out, values in unit; with limits, then an
// empty line and the table of their results. Returns the exit code: 3 when a limit was broken, 2
// when the limits name a channel the record lacks; a failure is reported as one line on err.
int RunStats(const std::string& in, bool whole, std::ostream& out, std::ostream& err,
             FieldUnit unit = FieldUnit::MilliTesla,
             const std::optional<FieldLimits>& limits = std::nullopt);
