#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A real disk that fills up: a 64 KiB tmpfs mounted at a test's folder, taken away again when the
// object goes. Mounting needs root; Why() says why there is none, for the test to skip.
class SmallDisk {
 public:
  explicit SmallDisk(std::string path) : path_(std::move(path)) {
    if (geteuid() != 0) {
      why_ = "needs root to mount a small file system";
      return;
    }
    std::filesystem::create_directories(path_);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + path_ + "'").c_str()) != 0) {
      why_ = "cannot mount a tmpfs here";
    }
  }
  ~SmallDisk() {
    if (why_.empty()) std::system(("umount -l '" + path_ + "'").c_str());
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Empty when the disk is mounted.
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }
  // Fills what is free with the file name (in the disk's folder); removing it frees the room.
  void Fill(const std::string& name) const {
    std::ofstream filler(path_ + "/" + name, std::ios::binary);
    const std::string block(1024, 'f');
    while (filler.write(block.data(), block.size())) {
    }
  }

 private:
  std::string path_;
  std::string why_;
};
