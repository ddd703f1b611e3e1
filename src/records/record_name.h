#pragma once

#include <optional>
#include <string>

// The name a record loaded from a file goes by (its entry in the record list, its chart image's
// title): the file's name without its folder and without its last extension (the last "." and
// all after it); a name without a "." is taken whole.
std::string NameWithoutFolderAndExtension(const std::string& path);

// The title of a record's chart (images and workbooks): the name without surrounding blanks, then
// two blanks and the local date-time of the first sample (yyyy-mm-dd hh:mm:ss), when there is one
// that reads as a date.
std::string RecordChartTitle(const std::string& name, std::optional<double> firstDateTime);
