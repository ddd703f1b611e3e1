/*
 * Collects the enumerated serial ports into rows, marks which of them count as the meter, asks for
 * an access verdict on each, then prints an aligned table and a closing line on the meter. Marking
 * and adding rows come before the access check, so that a named port which enumeration did not
 * return gets a verdict too. The exit code depends only on the marked rows.
 */
#include "list_ports.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <vector>

#include "acquisition/device_discovery.h"
#include "acquisition/device_lock.h"

namespace {

constexpr char MeterDescription[] = "Induvantix USB";

struct Row {
  SerialDevice device;
  bool meter = false;
  DeviceAccess access;
};

std::string OrDash(const std::string& text) {
  return text.empty() ? "-" : text;
}

std::string Ids(const SerialDevice& device) {
  if (!device.usb) return "-";
  char text[16];
  // Zero padding keeps the ids at least four digits wide: 0x12 and 0xab give "0012:00ab".
  std::snprintf(text, sizeof text, "%04x:%04x", device.vendorId, device.productId);
  return text;
}

std::string AccessText(const DeviceAccess& access) {
  return access.ok ? "yes" : "no: " + access.reason;
}

}  // namespace

int RunListPorts(DeviceDiscovery& discovery, const std::string& portName, std::ostream& out) {
  // The same resolution of the name as the program's own open, so that the verdict holds for it.
  const std::string portPath = PortPathFromName(portName);
  std::vector<Row> rows;
  for (SerialDevice& device : discovery.Enumerate(false)) {
    Row row;
    // Decided before device is moved from below, since both comparisons read its strings.
    row.meter = portPath.empty() ? device.description == MeterDescription : device.path == portPath;
    row.device = std::move(device);
    rows.push_back(std::move(row));
  }
  // A named port that was not enumerated still gets a row, so the table and the verdict cover it.
  if (!portPath.empty() &&
      std::none_of(rows.begin(), rows.end(), [](const Row& r) { return r.meter; })) {
    Row row;
    row.device.path = portPath;
    row.meter = true;
    rows.push_back(std::move(row));
  }
  for (Row& row : rows) row.access = discovery.CheckAccess(row.device.path);

  const std::vector<std::string> heading = {"PORT",   "DESCRIPTION", "VID:PID",
                                            "SERIAL", "METER",       "ACCESS"};
  std::vector<std::vector<std::string>> table = {heading};
  for (const Row& row : rows) {
    table.push_back({row.device.path, OrDash(row.device.description), Ids(row.device),
                     OrDash(row.device.serialNumber), row.meter ? "yes" : "no",
                     AccessText(row.access)});
  }
  std::vector<std::size_t> widths(heading.size(), 0);
  for (const auto& line : table) {
    for (std::size_t c = 0; c < line.size(); ++c) widths[c] = std::max(widths[c], line[c].size());
  }
  for (const auto& line : table) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      text += line[c];
      // The width is the column's longest cell, so the unsigned subtraction cannot wrap: "PORT" in
      // a column of 12 gets 8 + 2 spaces. The last column gets none.
      if (c + 1 < line.size()) text += std::string(widths[c] - line[c].size() + 2, ' ');
    }
    out << text << '\n';
  }

  // These point into rows, which must not grow from here on. The first match of each kind is kept,
  // and a usable meter wins over a blocked one.
  const Row* usable = nullptr;
  const Row* blocked = nullptr;
  for (const Row& row : rows) {
    if (!row.meter) continue;
    if (row.access.ok && !usable) usable = &row;
    if (!row.access.ok && !blocked) blocked = &row;
  }
  if (usable) {
    out << "meter: " << usable->device.path << " can be opened\n";
    return 0;
  }
  if (blocked) {
    out << "meter: " << blocked->device.path << " cannot be opened: " << blocked->access.reason;
    if (!blocked->access.fix.empty()) out << "; " << blocked->access.fix;
    out << '\n';
  } else {
    out << "meter: none found (no serial port with the USB description \"" << MeterDescription
        << "\")\n";
  }
  return 1;
}
