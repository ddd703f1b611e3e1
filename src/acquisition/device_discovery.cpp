/*
 * Caches the USB serial ports and looks them up by description.
 */
#include "device_discovery.h"

#include "sysfs_device_discovery.h"

SerialDeviceList::SerialDeviceList(std::unique_ptr<DeviceDiscovery> discovery)
    : discovery_(std::move(discovery)) {}

void SerialDeviceList::Refresh() {
  if (discovery_->Changed()) devices_ = discovery_->Enumerate(true);
}

// The pointer leads into devices_, so a Refresh that enumerates again invalidates it.
const SerialDevice* SerialDeviceList::FindByDescription(const std::string& description) const {
  for (const SerialDevice& device : devices_) {
    if (device.description == description) return &device;
  }
  return nullptr;
}

std::unique_ptr<DeviceDiscovery> CreateSystemDeviceDiscovery() {
  return std::make_unique<SysfsDeviceDiscovery>("/sys", "/dev");
}
