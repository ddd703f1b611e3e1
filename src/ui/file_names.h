#pragma once

#include <string>
#include <vector>

#include "records/record_name.h"

// A file name whose last part has no "." gets the extension of the dialog's filter pattern
// ("*.ivx" -> ".ivx"); any other name, or a pattern without a plain extension, leaves it as it is.
std::string WithFilterExtension(const std::string& path, const std::string& pattern);

// The file name the save dialog offers for an entry: its text without leading and trailing blanks,
// so that saving " Live" does not make a file whose name starts with a blank.
std::string ProposedFileName(const std::string& entryText);

// The save dialog's filter (from 1) that writes the kind of file the typed name's extension names,
// compared without case: kinds[i] holds the extensions that filter i + 1 writes. The chosen filter
// when the name has no extension or one that no filter writes.
int FilterOfTypedName(const std::string& path, const std::vector<std::vector<std::string>>& kinds,
                      int chosen);
