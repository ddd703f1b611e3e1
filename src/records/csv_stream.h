#pragma once

#include <string>

#include "acquisition/sample.h"
#include "records/csv_export.h"

// A recording written to a CSV file as it arrives: one line per sample, each handed to the system
// at once, so that a killed process leaves every complete line behind. Sync() puts them on the
// disk; the caller decides how often.
class CsvStream {
 public:
  explicit CsvStream(int channelCount) : lines_(channelCount) {}
  ~CsvStream();
  CsvStream(const CsvStream&) = delete;
  CsvStream& operator=(const CsvStream&) = delete;

  // Replaces fileName with the header and the first sample through the safe writer, then keeps
  // the file open to append to it. False on failure, with Error() telling why; an existing file
  // is then unchanged.
  bool Start(const std::string& fileName, const TSample& first);
  // Appends the sample's line. After the first failure nothing more is written, so that no
  // line is ever glued to a torn one.
  bool Append(const TSample& sample);
  // Flushes the lines appended since the last call to the disk.
  bool Sync();
  // Syncs and closes; false when that or any earlier write failed, or when the name no longer
  // leads to the file (its folder was removed meanwhile), so that the lines are lost.
  bool Close();

  bool Started() const { return started_; }
  bool Failed() const { return error_ != 0; }
  // The errno of the first failure, 0 while there was none.
  int Error() const { return error_; }
  long Written() const { return written_; }

 private:
  bool WriteAll(const std::string& text);
  void Fail(int error);

  CsvLines lines_;
  std::string fileName_;
  std::string line_;
  int fd_ = -1;
  bool started_ = false;
  bool unsynced_ = false;
  int error_ = 0;
  long written_ = 0;
};
