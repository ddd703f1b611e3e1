#pragma once

#include <sys/types.h>

#include <string>

// Every instance locks the meter's device node (flock on the open node) while it talks to it, so
// that a second one cannot reach the same meter through another name of it (a symbolic link and
// the node itself), as root too, where exclusive mode does not stop an open.

// Takes the lock on the opened device. Returns 0 on success, otherwise the process holding it
// (-1 when it cannot be told).
pid_t LockOpenedDevice(int fd);

// The process that holds the lock on the device node that path leads to, or 0 when there is none.
pid_t DeviceLockHolder(const std::string& path);

// "in use by process N", or "in use by another process" when N cannot be told.
std::string InUseText(pid_t holder);

// The path a port name means: a relative name is taken from the current folder, as any other
// file name on the command line.
std::string PortPathFromName(const std::string& name);
