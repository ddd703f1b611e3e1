#include "app/recording_checkpoint.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "records/state_folder.h"

namespace {

constexpr char Suffix[] = ".checkpoint.ivx";

// The process of a checkpoint's name ("NAME-TIME.PID.checkpoint.ivx"), or 0 when it has none.
pid_t ProcessOf(const std::string& name) {
  if (!name.ends_with(Suffix)) return 0;
  const std::string stem = name.substr(0, name.size() - (sizeof Suffix - 1));
  const std::size_t dot = stem.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == stem.size()) return 0;
  const std::string digits = stem.substr(dot + 1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 9) {
    return 0;
  }
  return static_cast<pid_t>(std::atol(digits.c_str()));
}

}  // namespace

std::string LocalTimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string CheckpointPath(const std::string& folder, const std::string& out) {
  std::string name = out.substr(out.find_last_of('/') + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  return folder + "/" + name + "-" + LocalTimeStamp() + "." + std::to_string(getpid()) + Suffix;
}

std::vector<std::string> LeftCheckpoints(const std::string& folder) {
  std::vector<std::string> left;
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (dir == nullptr) return left;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    const pid_t pid = ProcessOf(name);
    if (pid <= 0) continue;
    // A run that is still going keeps its checkpoint up to date; only a gone one left it.
    if (kill(pid, 0) == 0 || errno == EPERM) continue;
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) left.push_back(path);
  }
  closedir(dir);
  std::sort(left.begin(), left.end());
  return left;
}

void ReportLeftCheckpoints() {
  for (const std::string& path : LeftCheckpoints(StateFolder())) {
    std::fprintf(stderr,
                 "induvantix: an earlier recording ended before its file was written; what it "
                 "had recorded up to its last checkpoint is kept in %s\n",
                 path.c_str());
  }
}
