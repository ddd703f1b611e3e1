/*
 * Opens a file for reading only when it is a regular one, checking the name before the open and
 * the descriptor after it.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::FILE* OpenRegularFile(const std::string& name, int& error) {
  struct stat named {};
  if (::stat(name.c_str(), &named) != 0) {
    error = errno;
    return nullptr;
  }
  if (S_ISDIR(named.st_mode)) {
    error = EISDIR;
    return nullptr;
  }
  if (!S_ISREG(named.st_mode)) {
    error = NotRegularFile;
    return nullptr;
  }
  // The name may lead elsewhere by now: O_NONBLOCK keeps a FIFO from holding up the open, and
  // O_NOCTTY keeps a terminal from becoming the controlling one.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    error = NotRegularFile;
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    // Taken before close, which may change errno; a failed fdopen leaves the descriptor to the
    // caller.
    error = errno;
    ::close(fd);
  }
  return file;
}

}  // namespace platform
