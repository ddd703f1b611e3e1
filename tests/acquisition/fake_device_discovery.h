/*
 * Stands in for the search for serial ports with a list that the test sets, every access being
 * under one mutex. SetDevices raises a flag that the next call of Changed reports and clears,
 * after which Enumerate gives the new list. SetAccess raises no flag.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/device_discovery.h"

// Serial ports set by the test; safe to change while the acquisition thread asks.
class FakeDeviceDiscovery final : public DeviceDiscovery {
 public:
  // Replaces the ports and reports a change at the next call.
  void SetDevices(std::vector<SerialDevice> devices) {
    std::lock_guard guard(mutex_);
    devices_ = std::move(devices);
    changed_ = true;
  }
  void SetAccess(const std::string& path, DeviceAccess access) {
    std::lock_guard guard(mutex_);
    access_[path] = std::move(access);
  }
  int Enumerations() const {
    std::lock_guard guard(mutex_);
    return enumerations_;
  }

  bool Changed() override {
    std::lock_guard guard(mutex_);
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }
  std::vector<SerialDevice> Enumerate(bool usbOnly) override {
    std::lock_guard guard(mutex_);
    // Counts every call, also one that finds no port.
    ++enumerations_;
    std::vector<SerialDevice> result;
    for (const SerialDevice& d : devices_) {
      if (d.usb || !usbOnly) result.push_back(d);
    }
    return result;
  }
  DeviceAccess CheckAccess(const std::string& path) override {
    std::lock_guard guard(mutex_);
    const auto it = access_.find(path);
    // A path without an entry of its own gets an answer whose first field is true.
    return it == access_.end() ? DeviceAccess{true, {}, {}} : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SerialDevice> devices_;
  std::map<std::string, DeviceAccess> access_;
  // Starts as true, so the first call of Changed reports a change even before SetDevices.
  bool changed_ = true;
  int enumerations_ = 0;
};
