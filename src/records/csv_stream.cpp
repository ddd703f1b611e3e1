#include "records/csv_stream.h"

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
  if (const int error = file_.Open(fileName_, syncedSize_); error != 0) {
    error_ = error;
    return false;
  }
  started_ = true;
  return true;
}

bool CsvStream::Append(const TSample& sample) {
  if (fileName_.empty()) return false;
  if (Failed() || !file_.IsOpen()) {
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
  if (!file_.IsOpen() || unsynced_.empty()) return true;
  if (const int error = file_.DataSync(); error != 0) {
    // What the system failed to put on the disk may be gone from it; it is written again.
    Fail(error);
    return false;
  }
  if (const std::int64_t size = file_.Size(); size >= 0) syncedSize_ = size;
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
  if (file_.IsOpen()) {
    Sync();
    if (const int error = file_.NamedBy(fileName_); error != 0 && !Failed()) error_ = error;
    if (const int error = file_.Close(); error != 0 && !Failed()) error_ = error;
  }
  return !Failed() && waiting_.empty();
}

bool CsvStream::WriteAll(const std::string& text) {
  if (const int error = file_.Write(text.data(), text.size()); error != 0) {
    Fail(error);
    return false;
  }
  return true;
}

void CsvStream::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  if (!file_.IsOpen()) return;
  // Back to the last line known to be on the disk: a torn line never stays at the end.
  if (file_.TruncateTo(syncedSize_)) {
    waiting_.insert(waiting_.begin(), unsynced_.begin(), unsynced_.end());
    unsynced_.clear();
    written_ = syncedCount_;
  }
}
