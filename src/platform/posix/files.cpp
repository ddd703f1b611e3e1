/*
 * Thin wrappers over POSIX calls that turn a failure into its errno value or, where a folder name
 * is returned, into an empty string.
 */
#include "platform/files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string UserHomeFolder() {
  const passwd* user = ::getpwuid(::getuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

std::string CurrentFolder() {
  char folder[4096];
  // A path that does not fit into the buffer with its terminator makes getcwd fail, and so gives
  // the empty result.
  return ::getcwd(folder, sizeof folder) != nullptr ? folder : "";
}

int CreatePrivateFolder(const std::string& folder) {
  return ::mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
}

int CheckFolder(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

int CreateUniqueFolder(std::string& pattern) {
  // mkdtemp writes the new name over the X characters in the string's own buffer.
  return ::mkdtemp(pattern.data()) != nullptr ? 0 : errno;
}

int RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform
