#pragma once

#include <iosfwd>
#include <string>

class DeviceDiscovery;

// --list-ports: prints every serial port with its USB description, vendor and product id and
// serial number, whether it is the meter and whether this user may open it, then one line on the
// meter. The meter is the port with the meter's USB description, or the port named by portPath.
// Returns 0 when a meter is present that this user may open, 1 otherwise.
int RunListPorts(DeviceDiscovery& discovery, const std::string& portPath, std::ostream& out);
