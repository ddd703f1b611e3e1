/*
 * Fills a temporary file next to the target and renames it over the target, so the target's name
 * leads to the old bytes until the new ones are complete. Open() creates the temporary file,
 * Write() adds to it, and Commit() flushes, closes and renames it. An fd_ of 0 or more marks a
 * writer in use, and failed_ carries a write error forward to Commit().
 */
#include "records/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

namespace {

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name unlikely to collide; O_EXCL settles any collision that happens anyway.
std::string TempCandidate(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 rng(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.tmp", static_cast<long>(getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(rng()));
  const std::string dir = DirectoryOf(target);
  // The temporary file shares the target's folder because rename() cannot cross file systems. For
  // "/data/a.csv" the name starts with "/data/.a.csv."; the root folder already ends in its slash.
  return (dir == "/" ? std::string("/") : dir + "/") + "." + BaseNameOf(target) + suffix;
}

// A rename changes the folder's entries, which the file's own fsync does not cover.
void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Best effort: the rename has happened; a folder that cannot be synced is not a failed write.
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

bool AtomicFileWriter::Open(const std::string& target) {
  Discard();
  failed_ = false;
  if (target.empty() || target.back() == '/') return false;
  struct stat existing {};
  // Without this check a folder of that name would be noticed only at the rename, after all the
  // data was written.
  if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TempCandidate(target);
    // Created with the usual 0666 less umask, so the final file gets ordinary permissions.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      target_ = target;
      tempPath_ = std::move(candidate);
      return true;
    }
    // Another name helps only against a collision; an error such as a missing folder would just
    // repeat.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  // An existing target keeps its permissions.
  struct stat existing {};
  if (ok && ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd_, existing.st_mode & 07777);
  }
  // The data must be on the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (ok && ::fsync(fd_) != 0) ok = false;
  if (::close(fd_) != 0) ok = false;
  // Cleared even when close() fails, since the number may soon belong to another file.
  fd_ = -1;
  if (ok && ::rename(tempPath_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tempPath_.c_str());
  } else {
    SyncDirectory(DirectoryOf(target_));
  }
  tempPath_.clear();
  target_.clear();
  return ok;
}

void AtomicFileWriter::Discard() {
  // After Commit() there is nothing to drop, so the destructor leaves the renamed file alone.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(tempPath_.c_str());
  tempPath_.clear();
  target_.clear();
}
