#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes a file so that readers only ever see the old file or the complete new one, and so that
// the file keeps what the user set up around it:
// - the bytes go to the file that the name refers to, through any chain of symbolic links, except
//   that another user's link in a sticky, world-writable folder is refused unless it belongs to
//   the folder's owner (the kernel's protected_symlinks rule);
// - an existing file keeps its owner, group, permission bits, ACL and the user's extended
//   attributes; a new one gets 0666 less umask;
// - normally the bytes go to a short-named temporary file in the target's folder, which is
//   flushed and renamed over the target by Commit();
// - where that rename would split hard links or lose the owner, group, ACL or an attribute, or
//   where the folder refuses new files, the new content is collected in memory and written over the
//   target in place by Commit(), which puts the old bytes back when that fails;
// - a target that the user may not write is refused ("permission denied").
// Any failure, or destruction without Commit(), leaves the target with its earlier bytes and no
// temporary file behind. The user's temporary files of processes that died are removed at the
// next Open() in their folder once they are an hour old.
//
//   AtomicFileWriter out;
//   if (!out.Open(name)) ...;  // out.ErrorText() tells why
//   out.Write(bytes, size);    // failures are remembered; Commit() reports them
//   if (!out.Commit()) ...;
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Prepares writing target; false when it cannot be written (missing or read-only folder, a
  // folder or read-only file of that name, ...). Discards whatever an earlier Open started.
  bool Open(const std::string& target);
  // Appends bytes; false once any write has failed or the writer is not open.
  bool Write(const void* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Puts the new content in place. False when anything failed since Open; the target then holds
  // its earlier bytes and no temporary file remains.
  bool Commit();
  // Drops what was written without touching the target.
  void Discard();

  bool IsOpen() const { return fd_ >= 0; }
  // Name of the temporary file while open (empty otherwise, also when writing in place); for
  // tests and diagnostics.
  const std::string& TempPath() const { return tempPath_; }
  // Why the last Open, Write or Commit failed, in plain words ("permission denied", "no space
  // left on device"); empty when nothing failed.
  const std::string& ErrorText() const { return errorText_; }

 private:
  bool Fail(int error);
  bool OpenInPlace();
  bool CommitInPlace();
  bool CommitByRename();

  int fd_ = -1;
  bool inPlace_ = false;
  bool failed_ = false;
  std::string target_;
  std::string tempPath_;
  std::string pending_;
  std::string errorText_;
};
