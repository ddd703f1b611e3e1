#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file that lines are appended to and put on the disk as they come, for a recording that must
// survive a crash. Errors are system error numbers; 0 is none.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens the regular file name for appending and tells its size.
  int Open(const std::string& name, std::int64_t& size);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of size bytes; EIO when the system takes none.
  int Write(const char* data, std::size_t size);
  // Puts the written bytes on the disk.
  int DataSync();
  // The file's size, or -1 when the system cannot tell it.
  std::int64_t Size() const;
  // Cuts the file back to size; false when that fails.
  bool TruncateTo(std::int64_t size);
  // 0 while name still leads to this file; otherwise the error, ENOENT when it leads elsewhere.
  int NamedBy(const std::string& name) const;
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
