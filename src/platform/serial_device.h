#pragma once

#include <cstdint>
#include <string>

// The meter's serial device. Every instance locks the meter's device node while it talks to it, so
// that a second one cannot reach the same meter through another name of it (a symbolic link and the
// node itself), as root too, where exclusive mode does not stop an open.
namespace platform {

// Takes the lock on the opened device (the port's native handle). Returns 0 on success,
// otherwise the process holding it (-1 when it cannot be told).
long LockOpenedDevice(std::intptr_t handle);
// The process that holds the lock on the device node that path leads to, or 0 when there is none.
long DeviceLockHolder(const std::string& path);
// Whether the port (its native handle) has hung up: the device is gone, though reads on it just
// return nothing.
bool PortHungUp(std::intptr_t handle);

}  // namespace platform
