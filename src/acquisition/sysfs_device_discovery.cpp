#include "sysfs_device_discovery.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "device_lock.h"
#include "platform/serial_device.h"

namespace fs = std::filesystem;

namespace {

// Whether the character devices of this major number belong to a terminal driver (tty, ttyS,
// ttyUSB, ttyACM, pts, ...), as /proc/devices names them.
bool IsTerminalDriver(unsigned int majorNumber) {
  std::ifstream devices("/proc/devices");
  std::string line;
  bool characterDevices = false;
  while (std::getline(devices, line)) {
    if (line == "Character devices:") {
      characterDevices = true;
      continue;
    }
    if (line.empty() || line.back() == ':') {
      characterDevices = false;
      continue;
    }
    unsigned int number = 0;
    char name[64] = {};
    if (!characterDevices || std::sscanf(line.c_str(), "%u %63s", &number, name) != 2) continue;
    const std::string driver = name;
    if (number == majorNumber && (driver == "pts" || driver.starts_with("tty"))) return true;
  }
  return false;
}

// First line of a small attribute file, without its line end; empty when unreadable.
std::string ReadAttribute(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  return line;
}

std::uint16_t ReadHexId(const fs::path& file) {
  const std::string text = ReadAttribute(file);
  if (text.empty() || text.size() > 4) return 0;
  std::uint16_t value = 0;
  for (char c : text) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return 0;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

// The node's name below /dev: DEVNAME of the uevent file, which may name a subfolder, or else
// the class entry's own name.
std::string DeviceName(const fs::path& deviceDir, const std::string& entryName) {
  std::ifstream in(deviceDir / "uevent");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("DEVNAME=", 0) == 0 && line.size() > 8) return line.substr(8);
  }
  return entryName;
}

// The USB device (the folder with idVendor) that the tty folder lies in, or empty.
fs::path UsbDeviceOf(const fs::path& ttyDir, const fs::path& devicesRoot) {
  std::error_code ec;
  for (fs::path dir = ttyDir.parent_path(); dir.has_relative_path() && dir != devicesRoot;
       dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec)) return dir;
    if (dir == dir.parent_path()) break;
  }
  return {};
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SysfsDeviceDiscovery::SysfsDeviceDiscovery(std::string sysRoot, std::string devRoot,
                                           ChangeWatch watch)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {
  if (watch != ChangeWatch::Notify) return;
  notifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notifyFd_ < 0) return;
  constexpr std::uint32_t Events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                   IN_DELETE_SELF | IN_MOVE_SELF;
  if (inotify_add_watch(notifyFd_, devRoot_.c_str(), Events) < 0) StopNotifying();
}

SysfsDeviceDiscovery::~SysfsDeviceDiscovery() {
  StopNotifying();
}

void SysfsDeviceDiscovery::StopNotifying() {
  if (notifyFd_ >= 0) close(notifyFd_);
  notifyFd_ = -1;
}

bool SysfsDeviceDiscovery::Changed() {
  // Both ways are asked on the first call too, so that they start from the present state.
  const bool changed = notifyFd_ >= 0 ? NotifiedChange() : FolderTimesChanged();
  const bool first = first_;
  first_ = false;
  return changed || first;
}

bool SysfsDeviceDiscovery::NotifiedChange() {
  bool changed = false;
  alignas(inotify_event) std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = read(notifyFd_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN) {
        // The notifications broke down: look at the folder from now on.
        StopNotifying();
        FolderTimesChanged();
        return true;
      }
      return changed;
    }
    changed = true;
    for (ssize_t at = 0; at < n;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof event);
      // The folder itself went away or was moved: its watch has ended.
      if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
        StopNotifying();
        FolderTimesChanged();
        return true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

bool SysfsDeviceDiscovery::FolderTimesChanged() {
  struct stat now {};
  if (stat(devRoot_.c_str(), &now) != 0) return true;
  const bool same = SameTime(now.st_mtim, lastFolder_.st_mtim) &&
                    SameTime(now.st_ctim, lastFolder_.st_ctim) &&
                    now.st_size == lastFolder_.st_size && now.st_nlink == lastFolder_.st_nlink &&
                    now.st_ino == lastFolder_.st_ino;
  lastFolder_ = now;
  // A node whose owner or mode changes leaves the folder's times alone; an attempt to open it
  // still runs every time, so the next try sees the new mode.
  return !same;
}

std::vector<SerialDevice> SysfsDeviceDiscovery::Enumerate(bool usbOnly) {
  std::vector<SerialDevice> devices;
  const fs::path classDir = fs::path(sysRoot_) / "class" / "tty";
  const fs::path devicesRoot = fs::path(sysRoot_) / "devices";
  std::error_code ec;
  for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const fs::path link = fs::read_symlink(entry, ec);
    if (ec) {
      ec.clear();
      continue;
    }
    // Consoles, pseudo-terminals and the like have no hardware behind them.
    if (link.generic_string().find("/virtual/") != std::string::npos) continue;
    const fs::path dir = fs::canonical(entry, ec);
    if (ec) {
      ec.clear();
      continue;
    }
    const fs::path usbDevice = UsbDeviceOf(dir, devicesRoot);
    SerialDevice device;
    device.usb = !usbDevice.empty();
    if (usbOnly && !device.usb) continue;
    if (!device.usb) {
      if (!fs::exists(dir / "device", ec)) continue;
      // Port type 0: the driver reserved the port but found no UART behind it.
      if (ReadAttribute(dir / "type") == "0") continue;
    }
    device.path = (fs::path(devRoot_) / DeviceName(dir, entry.filename().string())).string();
    if (device.usb) {
      device.description = ReadAttribute(usbDevice / "product");
      device.manufacturer = ReadAttribute(usbDevice / "manufacturer");
      device.serialNumber = ReadAttribute(usbDevice / "serial");
      device.vendorId = ReadHexId(usbDevice / "idVendor");
      device.productId = ReadHexId(usbDevice / "idProduct");
    }
    devices.push_back(std::move(device));
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
  return devices;
}

DeviceAccess SysfsDeviceDiscovery::CheckAccess(const std::string& path) {
  return CheckDeviceAccess(path);
}

DeviceAccess CheckDeviceAccess(const std::string& path) {
  DeviceAccess access;
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) {
    // Only a terminal device can be the meter's port; /dev/zero or a FIFO may be opened too.
    // Told by the device's driver rather than by opening it, which would reset some devices.
    struct stat node {};
    if (stat(path.c_str(), &node) != 0 || !S_ISCHR(node.st_mode) ||
        !IsTerminalDriver(major(node.st_rdev))) {
      access.reason = "not a terminal device";
      return access;
    }
    if (const long holder = platform::DeviceLockHolder(path); holder != 0) {
      access.reason = InUseText(holder);
      return access;
    }
    access.ok = true;
    return access;
  }
  const int error = errno;
  access.reason = std::strerror(error);
  struct stat node {};
  if (error != EACCES || stat(path.c_str(), &node) != 0) return access;
  const group* owner = getgrgid(node.st_gid);
  const std::string groupName = owner ? owner->gr_name : std::to_string(node.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(node.st_mode & 07777));
  access.reason += " (group " + groupName + ", mode " + mode + ")";
  const bool groupMayUse = (node.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  const std::string rule = "install the udev rule 60-induvantix.rules and plug the meter in again";
  if (groupMayUse && node.st_gid != 0) {
    access.fix = "add yourself to the group " + groupName + " (sudo usermod -aG " + groupName +
                 " $USER) and log in again, or " + rule;
  } else {
    access.fix = rule;
  }
  return access;
}
