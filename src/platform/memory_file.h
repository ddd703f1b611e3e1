#pragma once

#include <optional>
#include <string>

namespace platform {

// An anonymous file in memory that a library can write by name: it is in no folder, so nothing
// of it can be left behind, whatever happens to the process.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The system error number when the file could not be made, else 0.
  int Error() const { return error_; }
  // A name that opens this file.
  const std::string& Path() const { return path_; }
  // Everything written to it, or nothing when it cannot be read.
  std::optional<std::string> Bytes() const;

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

}  // namespace platform
