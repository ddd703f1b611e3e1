#pragma once

#include <string>

namespace platform {

// An exclusive lock on a lock file, held until Release() or destruction; the system drops it when
// the process ends, however it ends.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens path, created for the user only and never through a symbolic link, and locks it,
  // waiting for another holder when wait is set. False when another process holds it (without
  // wait) or it cannot be had.
  bool Take(const std::string& path, bool wait);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
