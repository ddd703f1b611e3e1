#pragma once

#include <string>

// Files and folders of the user. Errors are system error numbers; 0 is none.
namespace platform {

// The home folder of the user the process runs as, from the user database; empty when unknown.
std::string UserHomeFolder();
// The current folder; empty when it cannot be told.
std::string CurrentFolder();
// Creates folder, readable by the user only; EEXIST when something of that name is there.
int CreatePrivateFolder(const std::string& folder);
// 0 when path is a folder, ENOTDIR when it is something else.
int CheckFolder(const std::string& path);
// Creates a new folder named like pattern, whose last six characters "XXXXXX" are replaced to
// make the name unique; pattern then holds the name.
int CreateUniqueFolder(std::string& pattern);
// Removes the file path (not a folder).
int RemoveFile(const std::string& path);

}  // namespace platform
