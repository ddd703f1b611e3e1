#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One serial port of the machine.
struct SerialDevice {
  std::string path;  // device node, e.g. /dev/ttyUSB0
  bool usb = false;
  // USB strings and ids; empty or 0 for a port that is not on USB.
  std::string description;  // the product string, which the meter's converter reports
  std::string manufacturer;
  std::string serialNumber;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// Whether this user may open a device for reading and writing.
struct DeviceAccess {
  bool ok = false;
  std::string reason;  // what stands in the way, when not ok
  std::string fix;     // what the user can do about it; empty when nothing is known
};

// Finds the serial ports of the machine and tells when their set may have changed.
class DeviceDiscovery {
 public:
  virtual ~DeviceDiscovery() = default;
  // Whether the set of serial devices may have changed since the previous call: true on the first
  // call and whenever that cannot be known. Cheap, so that it can be asked on every attempt.
  virtual bool Changed() = 0;
  // The serial ports present now; with usbOnly only those on USB.
  virtual std::vector<SerialDevice> Enumerate(bool usbOnly) = 0;
  virtual DeviceAccess CheckAccess(const std::string& path) = 0;
};

// The USB serial ports as last enumerated. A port's USB strings stay the same while it stays
// plugged in, so the ports are enumerated again only when the discovery reports a change.
class SerialDeviceList {
 public:
  explicit SerialDeviceList(std::unique_ptr<DeviceDiscovery> discovery);

  // Brings the list up to date; enumerates at most once.
  void Refresh();
  const std::vector<SerialDevice>& Devices() const { return devices_; }
  // The first port with this USB description, or null.
  const SerialDevice* FindByDescription(const std::string& description) const;
  DeviceDiscovery& Discovery() { return *discovery_; }

 private:
  std::unique_ptr<DeviceDiscovery> discovery_;
  std::vector<SerialDevice> devices_;
};

// The discovery of this machine: ports from /sys, changes from /dev.
std::unique_ptr<DeviceDiscovery> CreateSystemDeviceDiscovery();
