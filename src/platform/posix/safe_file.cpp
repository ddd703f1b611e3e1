#include "platform/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/error_reason.h"

namespace {

// Our temporary files are ".induvantix.<pid>.<random>.tmp": short whatever the target's name,
// and the pid tells whether the process that made one still runs.
constexpr std::string_view kTempPrefix = ".induvantix.";
constexpr std::string_view kTempSuffix = ".tmp";
// Symbolic links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// A temporary file this old is no longer written by any save, whichever machine made it: saves
// write theirs in one go, and a folder shared between machines shows pids that mean nothing here.
constexpr auto kStaleAge = std::chrono::hours(1);
// The access ACL as the kernel stores it; the file's group bits show its mask.
constexpr const char* kAclName = "system.posix_acl_access";
// Returned by ResolveLinks for a link that must not be followed.
constexpr int kProtectedLink = -1;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string InDirectory(const std::string& dir, std::string_view name) {
  return (dir == "/" ? std::string("/") : dir + "/").append(name);
}

// Whether this user may follow the link at path, by the kernel's protected_symlinks rule: in a
// sticky, world-writable folder (/tmp) only a link of the caller or of the folder's owner, so that
// another user's link there cannot send a save onto a file of its choosing.
bool MayFollow(const std::string& path, const struct stat& link) {
  struct stat dir {};
  if (::stat(DirectoryOf(path).c_str(), &dir) != 0) return false;
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// The file that path finally refers to, following symbolic links (absolute or relative to the
// link's folder); it need not exist. Returns 0, the error that stopped the walk, or
// kProtectedLink with the link's name in resolved.
int ResolveLinks(std::string path, std::string& resolved) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved = std::move(path);
      return 0;
    }
    if (!MayFollow(path, st)) {
      resolved = std::move(path);
      return kProtectedLink;
    }
    std::string link(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    link.resize(static_cast<std::size_t>(n));
    path = !link.empty() && link.front() == '/' ? link : InDirectory(DirectoryOf(path), link);
  }
  return ELOOP;
}

// Whether digits is a number as printf writes it: not empty, no leading zero, at most max digits.
bool IsPrintedNumber(std::string_view digits, std::size_t max, bool hex) {
  if (digits.empty() || digits.size() > max || (digits.size() > 1 && digits.front() == '0')) {
    return false;
  }
  return std::all_of(digits.begin(), digits.end(), [hex](char ch) {
    return (ch >= '0' && ch <= '9') || (hex && ch >= 'a' && ch <= 'f');
  });
}

// The pid in a name exactly as TempCandidate makes them, or 0 for any other name.
pid_t TempOwner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  name.remove_suffix(kTempSuffix.size());
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view pid = name.substr(0, dot);
  if (!IsPrintedNumber(pid, 9, false) || !IsPrintedNumber(name.substr(dot + 1), 16, true)) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

// Removes the temporary files that this user's saves left in dir when they were killed: only
// our own names, only this user's files, only old ones whose process no longer runs here.
void RemoveStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(d)) {
    const pid_t pid = TempOwner(entry->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      continue;
    }
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (now - modified < kStaleAge) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(::dirfd(d), entry->d_name, 0);
  }
  ::closedir(d);
}

// Gives the temporary file fd the access ACL and the user's extended attributes of the file at
// path, and no ACL where that file has none. False when any of them cannot be carried over.
bool CopyAclAndAttributes(const std::string& path, int fd) {
  const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::string list(static_cast<std::size_t>(size), '\0');
  const ssize_t listed = ::listxattr(path.c_str(), list.data(), list.size());
  if (listed < 0) return false;
  std::vector<std::string> names;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed); at += names.back().size() + 1) {
    names.emplace_back(list.c_str() + at);
  }
  // A default ACL of the folder may have given the new file entries the old one does not have.
  if (std::find(names.begin(), names.end(), kAclName) == names.end() &&
      ::fremovexattr(fd, kAclName) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return false;
  }
  for (const std::string& name : names) {
    if (name != kAclName && !name.starts_with("user.")) continue;
    const ssize_t length = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (length < 0) return false;
    std::string value(static_cast<std::size_t>(length), '\0');
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0 ||
        ::fsetxattr(fd, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return true;
}

std::string TempCandidate(const std::string& dir) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937_64 rng(
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  char name[64];
  std::snprintf(name, sizeof name, "%s%ld.%llx%s", kTempPrefix.data(),
                static_cast<long>(::getpid()),
                static_cast<unsigned long long>(rng() ^ counter.fetch_add(1)), kTempSuffix.data());
  return InDirectory(dir, name);
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // Best effort: the rename has happened; a folder that cannot be synced is not a failed write.
  ::fsync(fd);
  ::close(fd);
}

// Writes all of bytes at offset; written tells how many reached the file, also on failure.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                               offset + static_cast<off_t>(written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() {
  Discard();
}

bool AtomicFileWriter::Fail(int error) {
  failed_ = true;
  errorText_ = ErrorReason(error != 0 ? error : EIO);
  return false;
}

bool AtomicFileWriter::Open(const std::string& target) {
  Discard();
  failed_ = false;
  errorText_.clear();
  // A file-size limit must make the write fail, not end the process.
  std::signal(SIGXFSZ, SIG_IGN);
  if (target.empty()) return Fail(ENOENT);
  if (target.back() == '/') return Fail(EISDIR);
  std::string path;
  if (const int error = ResolveLinks(target, path)) {
    if (error != kProtectedLink) return Fail(error);
    Fail(EACCES);
    errorText_ = "not following " + path +
                 ", another user's symbolic link in a sticky, world-writable folder";
    return false;
  }
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) return Fail(errno);
  if (exists && S_ISDIR(existing.st_mode)) return Fail(EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    Fail(EINVAL);
    errorText_ = "not a regular file";
    return false;
  }
  if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return Fail(errno);

  const std::string dir = DirectoryOf(path);
  RemoveStaleTemps(dir);
  target_ = path;
  // Other names of the file would keep the old bytes after a rename.
  if (exists && existing.st_nlink > 1) return OpenInPlace();

  int createError = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TempCandidate(dir);
    // Created with the usual 0666 less umask, which is what a new target gets.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      tempPath_ = std::move(candidate);
      break;
    }
    createError = errno;
    if (createError != EEXIST) break;
  }
  if (fd_ < 0) {
    if (exists) return OpenInPlace();
    target_.clear();
    return Fail(createError);
  }
  if (!exists) return true;

  // The renamed file must look like the one it replaces: same owner, group, mode, ACL and the
  // user's extended attributes. Giving it another owner or a group the user is not in is refused
  // by the system; then, as when an attribute cannot be carried over, write in place.
  struct stat temp {};
  bool kept = ::fstat(fd_, &temp) == 0;
  if (kept && (temp.st_uid != existing.st_uid || temp.st_gid != existing.st_gid)) {
    kept = ::fchown(fd_, existing.st_uid, existing.st_gid) == 0;
  }
  // After fchown, which may clear the set-id bits.
  if (kept) kept = ::fchmod(fd_, existing.st_mode & 07777) == 0;
  // After fchmod: with an ACL the group bits are its mask, which the ACL itself sets back.
  if (kept) kept = CopyAclAndAttributes(path, fd_);
  if (kept) return true;
  ::close(fd_);
  fd_ = -1;
  ::unlink(tempPath_.c_str());
  tempPath_.clear();
  return OpenInPlace();
}

bool AtomicFileWriter::OpenInPlace() {
  // Read access too: the old bytes are kept to be put back when the write fails.
  const int fd = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    target_.clear();
    return Fail(errno);
  }
  fd_ = fd;
  inPlace_ = true;
  return true;
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  if (inPlace_) {
    pending_.append(p, size);
    return true;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  const bool ok = !failed_ && (inPlace_ ? CommitInPlace() : CommitByRename());
  Discard();
  return ok;
}

bool AtomicFileWriter::CommitByRename() {
  if (::fsync(fd_) != 0) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    return Fail(error);
  }
  if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    return Fail(error);
  }
  tempPath_.clear();
  SyncDirectory(DirectoryOf(target_));
  return true;
}

bool AtomicFileWriter::CommitInPlace() {
  std::string old;
  if (!ReadAll(fd_, old)) return Fail(errno);
  std::size_t written = 0;
  // Up to where the file no longer holds its old bytes.
  std::size_t touched = 0;
  bool ok = WriteAllAt(fd_, pending_, 0, written);
  touched = written;
  if (ok) {
    ok = ::ftruncate(fd_, static_cast<off_t>(pending_.size())) == 0;
    if (ok) touched = std::max(touched, old.size());
  }
  if (ok && ::fsync(fd_) == 0) return true;
  const int error = errno;
  // Only bytes that were overwritten go back, so a file-size limit that stopped the new content
  // cannot stop the old one.
  std::size_t restored = 0;
  WriteAllAt(fd_, std::string_view(old).substr(0, std::min(touched, old.size())), 0, restored);
  ::ftruncate(fd_, static_cast<off_t>(old.size()));
  ::fsync(fd_);
  return Fail(error);
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  target_.clear();
  pending_.clear();
  pending_.shrink_to_fit();
  inPlace_ = false;
}
