/*
 * Finds the state folder from the environment and creates folder chains level by level, reporting
 * failure through errno.
 */
#include "records/state_folder.h"

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/induvantix";
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr && home[0] == '/' ? home : "";
  if (base.empty()) base = platform::UserHomeFolder();
  if (base.empty()) return {};
  return base + "/.local/state/induvantix";
}

bool MakeFolder(const std::string& folder) {
  if (folder.empty()) {
    errno = ENOENT;
    return false;
  }
  // Starting at index 1 skips the root slash: "/a/b" makes "/a", then "/a/b" on the pass where
  // slash is npos.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (const int error = platform::CreatePrivateFolder(part); error != 0 && error != EEXIST) {
      errno = error;
      return false;
    }
    if (slash == std::string::npos) break;
  }
  // EEXIST passes the loop whatever holds the name, so this check decides.
  if (const int error = platform::CheckFolder(folder); error != 0) {
    errno = error;
    return false;
  }
  return true;
}
