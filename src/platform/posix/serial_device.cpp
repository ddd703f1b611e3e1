#include "platform/serial_device.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

// The holder of a flock on the file identified by device and inode, from /proc/locks, whose lines
// read "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF".
long FlockHolder(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> kind)) continue;
    // A waiting lock is shown as "1: -> FLOCK ..."; only held ones count.
    if (kind != "FLOCK" || !(fields >> mode >> access >> pid >> file)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long node = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3) continue;
    if (makedev(major, minor) == device && node == inode) return pid > 0 ? pid : -1;
  }
  return -1;
}

}  // namespace

long LockOpenedDevice(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
  struct stat node {};
  if (::fstat(fd, &node) != 0) return -1;
  return FlockHolder(node.st_dev, node.st_ino);
}

long DeviceLockHolder(const std::string& path) {
  struct stat node {};
  if (::stat(path.c_str(), &node) != 0) return 0;
  const long holder = FlockHolder(node.st_dev, node.st_ino);
  return holder > 0 ? holder : 0;
}

bool PortHungUp(std::intptr_t handle) {
  pollfd p{static_cast<int>(handle), 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace platform
