#include "records/csv_stream.h"

#include <cerrno>

#include <cstdio>

#include "platform/regular_file.h"
#include "records/atomic_file.h"

CsvStream::~CsvStream() {
  Close();
}

bool CsvStream::Start(const std::string& fileName, const TSample& first,
                      const std::optional<FieldReference>& reference) {
  if (started_ || !fileName_.empty()) return false;
  fileName_ = fileName;
  return Append(first, reference);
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

bool CsvStream::Append(const TSample& sample, const std::optional<FieldReference>& reference) {
  if (fileName_.empty()) return false;
  if (reference && !lines_.ReferenceColumns()) {
    // Before the header is written it just gets the columns; after, the file is rewritten.
    if (started_) {
      widen_ = true;
    } else {
      lines_.SetReferenceColumns(true);
    }
  }
  if (!started_ || widen_) {
    waiting_.push_back({sample, reference});
    return !Failed() && Retry();
  }
  if (Failed() || !file_.IsOpen()) {
    waiting_.push_back({sample, reference});
    return false;
  }
  line_.clear();
  lines_.Append(line_, sample, reference);
  if (!WriteAll(line_)) {
    waiting_.push_back({sample, reference});
    return false;
  }
  unsynced_.push_back({sample, reference});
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
  if (widen_) return Widen();
  if (started_ && !file_.IsOpen()) {
    if (const int error = file_.Open(fileName_, syncedSize_); error != 0) {
      error_ = error;
      return false;
    }
  }
  std::string text = started_ ? std::string() : lines_.Header();
  for (const Row& row : waiting_) lines_.Append(text, row.sample, row.reference);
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

bool CsvStream::Widen() {
  error_ = 0;
  // The synced lines are read back from the file; those after them are made again from their rows.
  int error = file_.NamedBy(fileName_);
  std::string old;
  if (error == 0) {
    std::FILE* in = platform::OpenRegularFile(fileName_, error);
    if (in != nullptr) {
      old.resize(static_cast<std::size_t>(syncedSize_));
      if (std::fread(old.data(), 1, old.size(), in) != old.size()) error = EIO;
      std::fclose(in);
    }
  }
  if (error != 0) {
    error_ = error > 0 ? error : EIO;
    return false;
  }
  lines_.SetReferenceColumns(true);
  std::string text = lines_.Header();
  text.reserve(old.size() * 5 / 4 + (unsynced_.size() + waiting_.size()) * 230);
  const std::string empty = lines_.EmptyReferenceFields();
  std::size_t at = old.find('\n');
  while (at != std::string::npos && at + 1 < old.size()) {
    const std::size_t end = old.find('\n', at + 1);
    if (end == std::string::npos) break;
    text.append(old, at + 1, end - at - 1);
    text += empty;
    text += '\n';
    at = end;
  }
  for (const Row& row : unsynced_) lines_.Append(text, row.sample, row.reference);
  for (const Row& row : waiting_) lines_.Append(text, row.sample, row.reference);
  AtomicFileWriter out;
  errno = 0;
  if (!out.Open(fileName_) || !out.Write(text) || !out.Commit()) {
    lines_.SetReferenceColumns(false);
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  widen_ = false;
  written_ += static_cast<long>(waiting_.size());
  syncedCount_ = written_;
  unsynced_.clear();
  waiting_.clear();
  file_.Close();
  // Everything is in the new file; a failure here leaves only later lines to wait for the open.
  if (const int reopened = file_.Open(fileName_, syncedSize_); reopened != 0) {
    error_ = reopened;
    return false;
  }
  return true;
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
