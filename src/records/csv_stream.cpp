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
  if (started_ || Failed()) return false;
  std::string text = lines_.Header();
  lines_.Append(text, first);
  AtomicFileWriter out;
  errno = 0;
  if (!out.Open(fileName) || !out.Write(text) || !out.Commit()) {
    Fail(errno != 0 ? errno : EIO);
    return false;
  }
  // The name now refers to the complete first part; later lines are appended to the same file.
  fd_ = open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Fail(errno != 0 ? errno : EIO);
    return false;
  }
  fileName_ = fileName;
  started_ = true;
  written_ = 1;
  return true;
}

bool CsvStream::Append(const TSample& sample) {
  if (fd_ < 0 || Failed()) return false;
  line_.clear();
  lines_.Append(line_, sample);
  if (!WriteAll(line_)) return false;
  unsynced_ = true;
  ++written_;
  return true;
}

bool CsvStream::Sync() {
  if (fd_ < 0 || !unsynced_) return !Failed();
  if (fdatasync(fd_) != 0) {
    Fail(errno);
    return false;
  }
  unsynced_ = false;
  return !Failed();
}

bool CsvStream::Close() {
  if (fd_ >= 0) {
    Sync();
    struct stat opened {
    }, named{};
    errno = 0;
    if (fstat(fd_, &opened) != 0 || stat(fileName_.c_str(), &named) != 0 ||
        opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      Fail(errno != 0 ? errno : ENOENT);
    }
    if (close(fd_) != 0) Fail(errno);
    fd_ = -1;
  }
  return !Failed();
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
}
