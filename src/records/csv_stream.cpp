#include "records/csv_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "records/atomic_file.h"

CsvStream::~CsvStream() {
  Close();
}

bool CsvStream::Start(const std::string& fileName, const TSample& first) {
  if (started_ || !fileName_.empty()) return false;
  fileName_ = fileName;
  waiting_.push_back(first);
  return Retry();
}

bool CsvStream::StartWith(const std::string& text) {
  AtomicFileWriter out;
  errno = 0;
  if (!out.Open(fileName_) || !out.Write(text) || !out.Commit()) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  // The name now refers to the complete first part, on disk; later lines are appended to it.
  fd_ = open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    error_ = errno != 0 ? errno : EIO;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return false;
  }
  started_ = true;
  syncedSize_ = info.st_size;
  return true;
}

bool CsvStream::Append(const TSample& sample) {
  if (fileName_.empty()) return false;
  if (Failed() || fd_ < 0) {
    waiting_.push_back(sample);
    return false;
  }
  line_.clear();
  lines_.Append(line_, sample);
  if (!WriteAll(line_)) {
    waiting_.push_back(sample);
    return false;
  }
  unsynced_.push_back(sample);
  ++written_;
  return true;
}

bool CsvStream::Sync() {
  if (Failed()) return false;
  if (fd_ < 0 || unsynced_.empty()) return true;
  if (fdatasync(fd_) != 0) {
    // What the system failed to put on the disk may be gone from it; it is written again.
    Fail(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd_, &info) == 0) syncedSize_ = info.st_size;
  syncedCount_ = written_;
  unsynced_.clear();
  return true;
}

bool CsvStream::Retry() {
  if (!Failed() && waiting_.empty()) return true;
  if (fileName_.empty()) return false;
  std::string text = started_ ? std::string() : lines_.Header();
  for (const TSample& sample : waiting_) lines_.Append(text, sample);
  const long count = static_cast<long>(waiting_.size());
  error_ = 0;
  if (!started_) {
    if (!StartWith(text)) return false;
    // The safe writer has put the first part on the disk.
    written_ = syncedCount_ = count;
    waiting_.clear();
    return true;
  }
  if (!WriteAll(text)) return false;
  written_ += count;
  unsynced_.insert(unsynced_.end(), waiting_.begin(), waiting_.end());
  waiting_.clear();
  return Sync();
}

bool CsvStream::Close() {
  if (fileName_.empty()) return true;
  Retry();
  if (fd_ >= 0) {
    Sync();
    struct stat opened {
    }, named{};
    errno = 0;
    if (fstat(fd_, &opened) != 0 || stat(fileName_.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      if (!Failed()) error_ = errno != 0 ? errno : ENOENT;
    }
    if (close(fd_) != 0 && !Failed()) error_ = errno;
    fd_ = -1;
  }
  return !Failed() && waiting_.empty();
}

bool CsvStream::WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void CsvStream::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  if (fd_ < 0) return;
  // Back to the last line known to be on the disk: a torn line never stays at the end.
  if (ftruncate(fd_, syncedSize_) == 0) {
    waiting_.insert(waiting_.begin(), unsynced_.begin(), unsynced_.end());
    unsynced_.clear();
    written_ = syncedCount_;
  }
}
