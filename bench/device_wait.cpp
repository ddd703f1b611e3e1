// Waiting for a meter that is not there: the process's CPU share (process CPU time over wall time)
// while the acquisition thread retries every 100 ms, once with every driver call enumerating the
// serial ports of the machine as before and once with the ports enumerated only after a change;
// then the time from a device appearing to the connection attempt that sees it.
// Usage: bench_device_wait [SECONDS_PER_WAIT] [PLUGS]
#include <stdlib.h>
#include <time.h>

#include <QCoreApplication>
#include <QSerialPortInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/serial_port_driver.h"
#include "acquisition/sysfs_device_discovery.h"
#include "support/inline_caller.h"
#include "support/null_live_view.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The search as it was: counting, both list calls and the open each enumerate every serial port
// through QSerialPortInfo.
class EnumerateEveryCallDriver final : public FtdiDriver {
 public:
  FtStatus CountDevices(std::uint32_t& count) override {
    count = static_cast<std::uint32_t>(QSerialPortInfo::availablePorts().size());
    return FtOk;
  }
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override { return CountDevices(count); }
  FtStatus GetDeviceInfoList(std::uint32_t& count) override { return CountDevices(count); }
  FtStatus OpenByDescription(const char* description, FtHandle& handle) override {
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
      if (info.description() == QString::fromLatin1(description)) {
        return serial_.OpenByDescription(description, handle);
      }
    }
    return FtDeviceNotFound;
  }
  FtStatus ResetDevice(FtHandle h) override { return serial_.ResetDevice(h); }
  FtStatus SetDataCharacteristics(FtHandle h, std::uint8_t w, std::uint8_t s,
                                  std::uint8_t p) override {
    return serial_.SetDataCharacteristics(h, w, s, p);
  }
  FtStatus SetBaudRate(FtHandle h, std::uint32_t b) override { return serial_.SetBaudRate(h, b); }
  FtStatus SetFlowControl(FtHandle h, std::uint16_t f, std::uint8_t on, std::uint8_t off) override {
    return serial_.SetFlowControl(h, f, on, off);
  }
  FtStatus SetTimeouts(FtHandle h, std::uint32_t r, std::uint32_t w) override {
    return serial_.SetTimeouts(h, r, w);
  }
  FtStatus Read(FtHandle h, std::uint8_t& b, std::uint32_t& n) override {
    return serial_.Read(h, b, n);
  }
  FtStatus Write(FtHandle h, std::uint8_t b, std::uint32_t& n) override {
    return serial_.Write(h, b, n);
  }
  FtStatus GetStatus(FtHandle h, std::uint32_t& rx, std::uint32_t& tx, std::uint32_t& e) override {
    return serial_.GetStatus(h, rx, tx, e);
  }
  FtStatus Purge(FtHandle h, std::uint32_t m) override { return serial_.Purge(h, m); }
  FtStatus Close(FtHandle h) override { return serial_.Close(h); }

 private:
  SerialPortDriver serial_;
};

// Process CPU share while the acquisition thread waits `seconds` for a meter through `driver`.
double WaitingShare(FtdiDriver& driver, double seconds) {
  SystemClock clock;
  InlineCaller caller;
  NullLiveView view;
  AcquisitionContext context{driver, clock, caller, LocaleSeparators{}};
  TRSth thread(context, view);
  // Let the first attempt (which enumerates in both cases) pass before measuring.
  std::this_thread::sleep_for(300ms);
  const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID), wall0 = Seconds(CLOCK_MONOTONIC);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
  return cpu / wall;
}

// Remembers when an enumeration first lists a port with the meter's description.
class SightingDiscovery final : public DeviceDiscovery {
 public:
  explicit SightingDiscovery(std::unique_ptr<DeviceDiscovery> inner) : inner_(std::move(inner)) {}
  bool Changed() override { return inner_->Changed(); }
  std::vector<SerialDevice> Enumerate(bool usbOnly) override {
    auto devices = inner_->Enumerate(usbOnly);
    const bool meter = std::any_of(devices.begin(), devices.end(), [](const SerialDevice& d) {
      return d.description == "Induvantix USB";
    });
    if (meter && !seen_.load()) {
      seenAt_.store(Seconds(CLOCK_MONOTONIC));
      seen_.store(true);
    }
    return devices;
  }
  DeviceAccess CheckAccess(const std::string& path) override { return inner_->CheckAccess(path); }
  void Forget() { seen_.store(false); }
  bool Seen() const { return seen_.load(); }
  double SeenAt() const { return seenAt_.load(); }

 private:
  std::unique_ptr<DeviceDiscovery> inner_;
  std::atomic<bool> seen_{false};
  std::atomic<double> seenAt_{0};
};

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Plugs a meter into a folder shaped like /sys and /dev `plugs` times, the way the kernel does it
// (the USB device and its tty in sysfs first, then the device node), and measures how long the
// waiting acquisition thread takes to list it.
void PlugLatency(int plugs) {
  char folder[] = "/tmp/ivx-plug-XXXXXX";
  if (!mkdtemp(folder)) return;
  const fs::path root = folder, sys = root / "sys", dev = root / "dev";
  fs::create_directories(sys / "class" / "tty");
  fs::create_directories(dev);
  const std::string ttyDir = "devices/pci0000:00/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";

  auto owned = std::make_unique<SightingDiscovery>(
      std::make_unique<SysfsDeviceDiscovery>(sys.string(), dev.string()));
  SightingDiscovery& sighting = *owned;
  // The node is a plain file, which no port opens: the hint that says so is not wanted here.
  std::ostringstream hints;
  SerialPortDriver driver({}, std::move(owned), &hints);
  SystemClock clock;
  InlineCaller caller;
  NullLiveView view;
  AcquisitionContext context{driver, clock, caller, LocaleSeparators{}};
  std::vector<double> latencies;
  {
    TRSth thread(context, view);
    for (int i = 0; i < plugs; ++i) {
      // Plug at a different phase of the 100 ms retry each time.
      std::this_thread::sleep_for(std::chrono::milliseconds(150 + (i * 37) % 100));
      sighting.Forget();
      const double plugged = Seconds(CLOCK_MONOTONIC);
      const fs::path usb = sys / "devices/pci0000:00/usb1/1-2";
      WriteFile(usb / "idVendor", "0403\n");
      WriteFile(usb / "idProduct", "6001\n");
      WriteFile(usb / "product", "Induvantix USB\n");
      WriteFile(sys / ttyDir / "uevent", "DEVNAME=ttyUSB0\n");
      fs::create_symlink("../../" + ttyDir, sys / "class/tty/ttyUSB0");
      WriteFile(dev / "ttyUSB0", "");
      while (!sighting.Seen() && Seconds(CLOCK_MONOTONIC) - plugged < 5) {
        std::this_thread::sleep_for(1ms);
      }
      if (sighting.Seen()) latencies.push_back(sighting.SeenAt() - plugged);
      // Unplug: node first, then sysfs.
      fs::remove(dev / "ttyUSB0");
      fs::remove(sys / "class/tty/ttyUSB0");
      fs::remove_all(sys / "devices");
    }
  }
  fs::remove_all(root);
  if (latencies.empty()) {
    std::printf("plug to sighting: never seen\n");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  double sum = 0;
  for (double l : latencies) sum += l;
  std::printf(
      "plug to sighting over %zu plugs (missed %zu): mean %.0f ms, median %.0f ms, "
      "max %.0f ms\n",
      latencies.size(), static_cast<std::size_t>(plugs) - latencies.size(),
      1000 * sum / static_cast<double>(latencies.size()), 1000 * latencies[latencies.size() / 2],
      1000 * latencies.back());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int plugs = argc > 2 ? std::atoi(argv[2]) : 20;

  std::size_t ports = 0;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty")) ports += entry.exists();
  std::printf("waiting for a meter, %zu tty entries in /sys/class/tty, %.1f s each\n", ports,
              seconds);
  EnumerateEveryCallDriver before;
  const double old = WaitingShare(before, seconds);
  std::printf("  enumerating on every call:  %6.2f %% of a core\n", 100 * old);
  SerialPortDriver after;
  const double now = WaitingShare(after, seconds);
  std::printf("  enumerating after changes:  %6.2f %% of a core\n", 100 * now);
  if (now > 0) std::printf("  ratio before/after: %.0f\n", old / now);
  PlugLatency(plugs);
  return 0;
}
