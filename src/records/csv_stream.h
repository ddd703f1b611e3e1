#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "core/sample.h"
#include "platform/append_file.h"
#include "records/csv_export.h"

// A recording written to a CSV file as it arrives: one line per sample, each handed to the system
// at once, so that a killed process leaves every complete line behind. Sync() puts them on the
// disk; the caller decides how often. After a failure (a full disk) the file is cut back to its
// last synced line, so that it never ends in a torn line, and the samples from there on wait in
// memory until Retry() writes them.
//
// The file has reference columns once a sample comes with a reference (a relative reading): when
// that happens after lines without them were written, the file is rewritten once through the
// safe writer with the header's new columns and empty reference fields in the earlier rows. A
// recording that never gets a reference has no such columns.
class CsvStream {
 public:
  explicit CsvStream(int channelCount, FieldUnit unit = FieldUnit::MilliTesla)
      : lines_(channelCount, unit) {}
  ~CsvStream();
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;

  // Replaces fileName with the header and the first sample through the safe writer, then keeps
  // the file open to append to it. False on failure, with Error() telling why; an existing file
  // is then unchanged and the sample waits for Retry().
  bool Start(const std::string& fileName, const TSample& first,
             const std::optional<FieldReference>& reference = std::nullopt);
  // Appends the sample's line; while the stream is failing the sample waits for Retry().
  bool Append(const TSample& sample, const std::optional<FieldReference>& reference = std::nullopt);
  // Flushes the lines appended since the last call to the disk.
  bool Sync();
  // While failing: writes and syncs every waiting sample, in order. True when the stream works
  // again (or never failed).
  bool Retry();
  // Retries, syncs and closes; false when that fails, or when the name no longer leads to the
  // file (its folder was removed meanwhile), so that the lines are lost.
  bool Close();

  bool Started() const { return started_; }
  bool Failed() const { return error_ != 0; }
  // The errno of the failure in force, 0 while there is none.
  int Error() const { return error_; }
  // Samples whose lines are in the file.
  long Written() const { return written_; }
  // Samples waiting for the file to take them again.
  long Waiting() const { return static_cast<long>(waiting_.size()); }
  // The file's size at the last sync: what is surely on the disk.
  std::int64_t SyncedBytes() const { return syncedSize_; }

 private:
  struct Row {
    TSample sample;
    std::optional<FieldReference> reference;
  };
  bool StartWith(const std::string& text);
  // Rewrites the file with the reference columns, then the waiting rows.
  bool Widen();
  bool WriteAll(const std::string& text);
  // Cuts the file back to its last synced line and puts the samples after it first in line.
  void Fail(int error);

  CsvLines lines_;
  std::string fileName_;
  std::string line_;
  platform::AppendFile file_;
  bool started_ = false;
  int error_ = 0;
  long written_ = 0;
  // The file's size and sample count at the last successful sync.
  std::int64_t syncedSize_ = 0;
  long syncedCount_ = 0;
  // The file lacks the reference columns that a waiting row needs.
  bool widen_ = false;
  // Written since the last sync, and waiting to be written.
  std::deque<Row> unsynced_;
  std::deque<Row> waiting_;
};
