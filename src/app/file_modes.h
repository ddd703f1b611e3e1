#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "core/locale_separators.h"

class tdatarec;

// Writes the record as the kind its name's extension asks for (a raw record file marks it
// unmodified); a workbook export's message goes to err. Returns a one-line reason on failure; the
// file that was there before is then unchanged.
std::optional<std::string> WriteRecord(tdatarec& record, const std::string& fileName,
                                       const LocaleSeparators& locale, std::ostream& err);

// Loads a record file for a headless mode; on failure says so in one line on err and returns null.
std::unique_ptr<tdatarec> LoadRecordOrSay(const std::string& in, std::ostream& err);

// --convert IN OUT: loads a record file and writes it as OUT's kind. Returns the exit code; a
// failure is reported as one line on err.
int RunConvert(const std::string& in, const std::string& out, const LocaleSeparators& locale,
               std::ostream& err);

// --stats IN [--whole]: prints the statistics table of the record file's stored view window (or
// of every sample) on out. Returns the exit code; a failure is reported as one line on err.
int RunStats(const std::string& in, bool whole, std::ostream& out, std::ostream& err);
