#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// A state folder of the test's own under `parent` for as long as the object lives: a window that
// starts then finds no recovery copies of other runs to ask about (its question would wait for an
// answer nobody gives) and leaves none in the user's folder. The earlier setting comes back after.
class OwnStateFolder {
 public:
  explicit OwnStateFolder(const std::string& parent) : path_(parent + "/state") {
    std::filesystem::create_directories(path_);
    if (const char* earlier = std::getenv("XDG_STATE_HOME")) earlier_ = earlier;
    ::setenv("XDG_STATE_HOME", path_.c_str(), 1);
  }
  ~OwnStateFolder() {
    if (earlier_) {
      ::setenv("XDG_STATE_HOME", earlier_->c_str(), 1);
    } else {
      ::unsetenv("XDG_STATE_HOME");
    }
  }
  OwnStateFolder(const OwnStateFolder&) = delete;
  OwnStateFolder& operator=(const OwnStateFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> earlier_;
};
