#pragma once

#include <string>

// The entry text of a loaded record: the file's name without its folder and without its last
// extension (the last "." and all after it); a name without a "." is taken whole.
std::string NameWithoutFolderAndExtension(const std::string& path);

// A file name whose last part has no "." gets the extension of the dialog's filter pattern
// ("*.ivx" -> ".ivx"); any other name, or a pattern without a plain extension, leaves it as it is.
std::string WithFilterExtension(const std::string& path, const std::string& pattern);

// The file name the save dialog offers for an entry: its text without leading and trailing blanks,
// so that saving " Live" does not make a file whose name starts with a blank.
std::string ProposedFileName(const std::string& entryText);
