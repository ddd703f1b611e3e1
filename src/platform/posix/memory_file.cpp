/*
 * Keeps a memfd whose name under /proc/self/fd lets code in this process open it by path; the name
 * works only while the descriptor is open.
 */
#include "platform/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

MemoryFile::MemoryFile() : fd_(::memfd_create("induvantix-xlsx", MFD_CLOEXEC)) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> MemoryFile::Bytes() const {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // Reads at the offset gathered so far, so every call starts from the first byte and leaves the
    // file position alone.
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform
