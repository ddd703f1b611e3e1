#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes a file so that readers only ever see the old file or the complete new one: the bytes go
// to a temporary file in the target's folder, which is flushed to disk and renamed over the target
// by Commit(). Any failure, or destruction without Commit(), removes the temporary file and leaves
// an existing target untouched.
//
//   AtomicFileWriter out;
//   if (!out.Open(name)) ...;
//   out.Write(bytes, size);    // failures are remembered; Commit() reports them
//   if (!out.Commit()) ...;
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file next to target; false when that is impossible (missing or
  // read-only folder, target names a folder, ...). Discards whatever an earlier Open started.
  bool Open(const std::string& target);
  // Appends bytes; false once any write has failed or the writer is not open.
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Flushes, closes and renames the temporary file over the target. False when anything failed
  // since Open; the target is then unchanged and no temporary file remains.
  bool Commit();
  // Drops the temporary file without touching the target.
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  // Name of the temporary file while open (empty otherwise); for tests and diagnostics.
  const std::string& TempPath() const { return tempPath_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::string target_;
  std::string tempPath_;
};
