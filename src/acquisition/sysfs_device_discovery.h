#pragma once

#include <sys/stat.h>

#include <string>

#include "device_discovery.h"

// The serial ports as the kernel lists them under SYS/class/tty, with the USB strings and ids of
// the USB device each one belongs to. Changes are seen through /dev: the kernel makes and removes
// the device nodes there whether or not a device manager runs, and a device manager that sets a
// node's owner or mode shows up there too.
class SysfsDeviceDiscovery final : public DeviceDiscovery {
 public:
  // How changes are noticed: change notifications on the folder, or (where those are not
  // available) a look at the folder's times and size on every call.
  enum class ChangeWatch { Notify, FolderTimes };

  SysfsDeviceDiscovery(std::string sysRoot, std::string devRoot,
                       ChangeWatch watch = ChangeWatch::Notify);
  ~SysfsDeviceDiscovery() override;
  SysfsDeviceDiscovery(const SysfsDeviceDiscovery&) = delete;
  SysfsDeviceDiscovery& operator=(const SysfsDeviceDiscovery&) = delete;

  bool Changed() override;
  std::vector<SerialDevice> Enumerate(bool usbOnly) override;
  DeviceAccess CheckAccess(const std::string& path) override;

  // True while change notifications are in use.
  bool Notifying() const { return notifyFd_ >= 0; }

 private:
  bool NotifiedChange();
  bool FolderTimesChanged();
  void StopNotifying();

  std::string sysRoot_;
  std::string devRoot_;
  int notifyFd_ = -1;
  bool first_ = true;
  struct stat lastFolder_ {};
};

// Whether this user may open the device node for reading and writing, and if not, why and what
// would help.
DeviceAccess CheckDeviceAccess(const std::string& path);
