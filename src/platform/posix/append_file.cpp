/*
 * Wraps one descriptor opened for appending, where -1 means closed; writing, syncing and asking
 * for the size need a successful Open first.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

AppendFile::~AppendFile() {
  Close();
}

int AppendFile::Open(const std::string& name, std::int64_t& size) {
  fd_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno != 0 ? errno : EIO;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return error;
  }
  size = info.st_size;
  return 0;
}

int AppendFile::Write(const char* data, std::size_t size) {
  std::size_t done = 0;
  // The system may take only part of the data: if 6 of 10 bytes go, the next round offers the
  // other 4 from data + 6. After an error, the bytes already taken stay in the file.
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int AppendFile::DataSync() {
  return ::fdatasync(fd_) == 0 ? 0 : errno;
}

std::int64_t AppendFile::Size() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 ? info.st_size : -1;
}

bool AppendFile::TruncateTo(std::int64_t size) {
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

int AppendFile::NamedBy(const std::string& name) const {
  struct stat opened {
  }, named{};
  // Cleared so that two successful calls with a differing device or inode give ENOENT, not an
  // older error.
  errno = 0;
  if (::fstat(fd_, &opened) != 0 || ::stat(name.c_str(), &named) != 0 ||
      opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
    return errno != 0 ? errno : ENOENT;
  }
  return 0;
}

int AppendFile::Close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  // Forgotten even when close fails, so that the destructor does not close the same number again.
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

}  // namespace platform
