/*
 * Words the message about a port's holder and makes port names absolute.
 */
#include "device_lock.h"

#include "platform/files.h"

std::string InUseText(long holder) {
  return holder > 0 ? "in use by process " + std::to_string(holder) : "in use by another process";
}

std::string PortPathFromName(const std::string& name) {
  if (name.empty() || name.front() == '/') return name;
  const std::string folder = platform::CurrentFolder();
  // With no current folder to be had, the name stays relative.
  if (folder.empty()) return name;
  return folder + "/" + name;
}
