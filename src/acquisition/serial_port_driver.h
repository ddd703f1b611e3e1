#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "device_discovery.h"
#include "ftdi_driver.h"

class QSerialPort;

// The driver calls over QSerialPort. Opens the port whose USB description is the one asked for, or,
// when a port path is given, that port (a pseudo-terminal works). The port object is made when the
// device is opened, on the thread that uses it, and freed on close.
// Counting the devices brings the list of USB serial ports up to date, which enumerates them only
// when the discovery has seen a change; the device list and the open use that same list.
class SerialPortDriver final : public FtdiDriver {
 public:
  // About a second of attempts: a device manager sets the owner and mode of a new device node a
  // moment after the node appears, and the opens that fail before then are no fault.
  static constexpr int HintAfterFailedOpens = 10;

  // Without a discovery, the one of this machine is made when the ports are first counted. The
  // first time the meter is found but cannot be opened on HintAfterFailedOpens attempts in a row,
  // one line on hints says why and what helps.
  explicit SerialPortDriver(const std::string& portPath = {},
                            std::unique_ptr<DeviceDiscovery> discovery = nullptr,
                            std::ostream* hints = nullptr);
  ~SerialPortDriver() override;

  FtStatus CountDevices(std::uint32_t& count) override;
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override;
  FtStatus GetDeviceInfoList(std::uint32_t& count) override;
  FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
  FtStatus ResetDevice(FtHandle handle) override;
  FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
  FtStatus SetBaudRate(FtHandle handle, std::uint32_t baud) override;
  FtStatus SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                          std::uint8_t xoff) override;
  FtStatus SetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
  FtStatus Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) override;
  FtStatus Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) override;
  FtStatus GetStatus(FtHandle handle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                     std::uint32_t& events) override;
  FtStatus Purge(FtHandle handle, std::uint32_t mask) override;
  FtStatus Close(FtHandle handle) override;

 private:
  // The open port for this handle, or null.
  QSerialPort* PortFor(FtHandle handle) const;
  bool DeviceGone() const;

  SerialDeviceList& Devices();
  void OpenFailed(const std::string& path, const std::string& error);

  std::string portPath_;
  std::unique_ptr<DeviceDiscovery> discovery_;
  std::unique_ptr<SerialDeviceList> devices_;
  std::ostream* hints_;
  bool hinted_ = false;
  std::string failingPath_;
  int failedOpens_ = 0;
  std::unique_ptr<QSerialPort> port_;
  std::string openedPath_;
  FtHandle handle_ = 0;
  FtHandle lastHandle_ = 0;
  int readTimeoutMs_ = 3000;
  int writeTimeoutMs_ = 3000;
};
