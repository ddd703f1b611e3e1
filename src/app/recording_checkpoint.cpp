/*
 * Builds checkpoint names that carry the writing process's number, and later reads that number
 * back to find files whose process is gone. CheckpointPath and ProcessOf must agree on the name's
 * layout, since the scan knows a checkpoint by its name alone. Reporting leaves the files in
 * place, so a later run names them again while they remain.
 */
#include "app/recording_checkpoint.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/say.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "records/state_folder.h"

namespace {

constexpr char Suffix[] = ".checkpoint.ivx";

// The process of a checkpoint's name ("NAME-TIME.PID.checkpoint.ivx"), or 0 when it has none.
long ProcessOf(const std::string& name) {
  if (!name.ends_with(Suffix)) return 0;
  // sizeof counts the terminating null, hence the 1 taken off: "run-TIME.1234.checkpoint.ivx"
  // leaves "run-TIME.1234", whose last dot precedes 1234.
  const std::string stem = name.substr(0, name.size() - (sizeof Suffix - 1));
  const std::size_t dot = stem.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == stem.size()) return 0;
  const std::string digits = stem.substr(dot + 1);
  // At most nine digits keeps the number within long, so atol cannot overflow.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      digits.size() > 9) {
    return 0;
  }
  return std::atol(digits.c_str());
}

}  // namespace

std::string LocalTimeStamp() {
  std::tm local{};
  platform::ToLocalTime(std::time(nullptr), local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

std::string CheckpointPath(const std::string& folder, const std::string& out) {
  // Without a slash, npos + 1 wraps to 0 and the whole of out is taken. Only the last extension
  // goes: "data/a.b.txt" gives "a.b".
  std::string name = out.substr(out.find_last_of('/') + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  return folder + "/" + name + "-" + LocalTimeStamp() + "." + std::to_string(ProcessId()) + Suffix;
}

std::vector<std::string> LeftCheckpoints(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> left;
  if (folder.empty()) return left;
  std::error_code error;
  // The error_code overloads report failure without throwing: a folder that cannot be opened gives
  // an empty list, and a failure midway keeps what was found so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const long pid = ProcessOf(name);
    if (pid <= 0) continue;
    // A run that is still going keeps its checkpoint up to date; only a gone one left it.
    if (ProcessIsAlive(pid)) continue;
    std::string path = folder;
    path += '/';
    path += name;
    std::error_code statusError;
    // symlink_status does not follow links, so a link bearing a checkpoint's name is left out.
    if (fs::symlink_status(path, statusError).type() == fs::file_type::regular) {
      left.push_back(path);
    }
  }
  std::sort(left.begin(), left.end());
  return left;
}

void ReportLeftCheckpoints(std::ostream& err) {
  for (const std::string& path : LeftCheckpoints(StateFolder())) {
    Say(err,
        "induvantix: an earlier recording ended before its file was written; what it had "
        "recorded up to its last checkpoint is kept in ",
        path, "\n");
  }
}
