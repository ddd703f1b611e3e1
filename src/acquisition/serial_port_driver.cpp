/*
 * Drives the meter through a QSerialPort with blocking, byte-by-byte calls. An open finds the
 * path, opens and locks the device and gives out a handle; the later calls name that handle and,
 * apart from closing, pass through one check that it still belongs to an open port. Reads and
 * writes wait in short slices and look between them for a stop request or a vanished device.
 * Failed opens feed a counter that leads to a single hint line. The members have no lock here, so
 * one thread must make the calls on the port.
 */
#include "serial_port_driver.h"

#include <QFileInfo>
#include <QSerialPort>
#include <algorithm>
#include <chrono>
#include <iostream>

#include "device_lock.h"
#include "platform/serial_device.h"
#include "sysfs_device_discovery.h"

namespace {

// Waits on the port are made of short slices so that a stop request ends them quickly.
constexpr int SliceMs = 20;

// Input the port keeps for us. A reading is about 50 bytes; a meter that sends faster than it is
// read loses what does not fit, instead of filling memory.
constexpr qint64 ReadBufferBytes = 4096;

// Uses the steady clock, so setting the system time neither stretches nor cuts a timeout.
// Fractions are dropped: 19.9 ms counts as 19, so a wait does not end early.
std::int64_t ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

}  // namespace

// The hints stream is not owned and must outlive the driver; null selects std::cerr. A null
// discovery is allowed and is replaced in Devices() on first use.
SerialPortDriver::SerialPortDriver(const std::string& portPath,
                                   std::unique_ptr<DeviceDiscovery> discovery, std::ostream* hints)
    : portPath_(PortPathFromName(portPath)),
      discovery_(std::move(discovery)),
      hints_(hints ? hints : &std::cerr) {}

SerialPortDriver::~SerialPortDriver() {
  if (port_) port_->close();
}

// Null for handle 0, for a handle from an earlier open and for a port that is no longer open, so
// callers need this one test before they touch the port.
QSerialPort* SerialPortDriver::PortFor(FtHandle handle) const {
  if (handle == 0 || handle != handle_ || !port_ || !port_->isOpen()) return nullptr;
  return port_.get();
}

// Needs port_ to be set; the callers make sure of that through PortFor.
bool SerialPortDriver::DeviceGone() const {
  if (port_->error() == QSerialPort::ResourceError) return true;
  // A hang-up raises no error on the port: reads just return nothing, at once, for ever.
  if (platform::PortHungUp(static_cast<std::intptr_t>(port_->handle()))) return true;
  return !QFileInfo::exists(QString::fromStdString(openedPath_));
}

// Builds the list on first use and hands the discovery over to it; from then on the discovery is
// reached through devices_. With a fixed port path this is not called, and devices_ stays null.
SerialDeviceList& SerialPortDriver::Devices() {
  if (!devices_) {
    if (!discovery_) discovery_ = CreateSystemDeviceDiscovery();
    devices_ = std::make_unique<SerialDeviceList>(std::move(discovery_));
  }
  return *devices_;
}

// Finding nothing is no error: the result is FtOk with count 0, and the reason goes to
// SetOpenFailure.
FtStatus SerialPortDriver::CountDevices(std::uint32_t& count) {
  if (!portPath_.empty()) {
    count = QFileInfo::exists(QString::fromStdString(portPath_)) ? 1 : 0;
    if (count == 0) SetOpenFailure(portPath_ + " does not exist");
    return FtOk;
  }
  Devices().Refresh();
  count = static_cast<std::uint32_t>(Devices().Devices().size());
  if (count == 0) SetOpenFailure("no serial port is attached");
  return FtOk;
}

FtStatus SerialPortDriver::CreateDeviceInfoList(std::uint32_t& count) {
  if (!portPath_.empty()) return CountDevices(count);
  // No Refresh here, so the number is that of the list as CountDevices last left it.
  count = static_cast<std::uint32_t>(Devices().Devices().size());
  return FtOk;
}

FtStatus SerialPortDriver::GetDeviceInfoList(std::uint32_t& count) {
  return CreateDeviceInfoList(count);
}

// With a fixed port path the description is not compared. The handle is written only on success;
// after a failure the caller's variable keeps its old value.
FtStatus SerialPortDriver::OpenByDescription(const char* description, FtHandle& handle) {
  QString path;
  if (!portPath_.empty()) {
    path = QString::fromStdString(portPath_);
  } else {
    const SerialDevice* meter = Devices().FindByDescription(description);
    if (meter) path = QString::fromStdString(meter->path);
  }
  if (path.isEmpty()) {
    // An absent meter breaks the row of failed opens, so attempts before and after an unplugging
    // are not added up.
    failedOpens_ = 0;
    SetOpenFailure(std::string("no serial port has the USB description \"") + description + "\"");
    return FtDeviceNotFound;
  }
  // The earlier port goes first, since its own lock would stand in the way of opening the same
  // device again. If the new open then fails, the old handle is already invalid.
  if (port_) Close(handle_);
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(path);
  port->setReadBufferSize(ReadBufferBytes);
  if (!port->open(QIODevice::ReadWrite)) {
    // A process that holds the device explains the failure better than the port's general error
    // text, so it is named when one is found.
    const long holder = platform::DeviceLockHolder(path.toStdString());
    OpenFailed(path.toStdString(),
               holder != 0 ? InUseText(holder) : port->errorString().toStdString());
    return FtDeviceNotOpened;
  }
  // Exclusive mode keeps out other users but not root, and another name of the same device
  // (a link and the node) passes the port's own lock: the device itself is locked.
  if (const long holder = platform::LockOpenedDevice(static_cast<std::intptr_t>(port->handle()));
      holder != 0) {
    port->close();
    OpenFailed(path.toStdString(), InUseText(holder));
    return FtDeviceNotOpened;
  }
  failedOpens_ = 0;
  SetOpenFailure({});
  port_ = std::move(port);
  // A symbolic link names the device node behind it; that node vanishes when the device goes.
  const QFileInfo info(path);
  openedPath_ = (info.isSymLink() ? info.canonicalFilePath() : path).toStdString();
  // Numbers are not reused after a close: the first open gives 1, the next 2, so a handle kept
  // from the first no longer matches.
  handle_ = ++lastHandle_;
  handle = handle_;
  return FtOk;
}

// The failure text is renewed on each call, the hint is written once in the driver's life.
void SerialPortDriver::OpenFailed(const std::string& path, const std::string& error) {
  SetOpenFailure(path + " cannot be opened: " + error);
  // Another path starts again at 1. With a limit of 10, nine failures on one path stay quiet and
  // the tenth writes the hint.
  failedOpens_ = path == failingPath_ ? failedOpens_ + 1 : 1;
  failingPath_ = path;
  if (hinted_ || failedOpens_ < HintAfterFailedOpens) return;
  hinted_ = true;
  // The window shows no message for driver failures; without this line a user who may not open
  // the port would see the meter offline with no clue why.
  const DeviceAccess access =
      devices_ ? devices_->Discovery().CheckAccess(path) : CheckDeviceAccess(path);
  std::string line = "induvantix: the meter at " + path + " cannot be opened: ";
  // When the access check finds nothing wrong, the error of the open itself is the best reason
  // left.
  line += access.ok ? error : access.reason;
  if (!access.fix.empty()) line += "; " + access.fix;
  *hints_ << line << std::endl;
}

FtStatus SerialPortDriver::ResetDevice(FtHandle handle) {
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  port->clear(QSerialPort::AllDirections);
  // DeviceGone looks at the port's stored error; a resource error left from before would make the
  // next Read or Write fail.
  port->clearError();
  return FtOk;
}

FtStatus SerialPortDriver::SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                                  std::uint8_t stopBits, std::uint8_t parity) {
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  // The enumerators of DataBits equal their bit counts, so a number held to 5 to 8 can be cast: 7
  // stays 7, 9 becomes 8.
  const auto bits = static_cast<QSerialPort::DataBits>(std::clamp<int>(wordLength, 5, 8));
  // The first setting the port refuses ends the chain; those before it stay in force.
  const bool ok = port->setDataBits(bits) &&
                  port->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                  port->setParity(parity == 1   ? QSerialPort::OddParity
                                  : parity == 2 ? QSerialPort::EvenParity
                                                : QSerialPort::NoParity);
  return ok ? FtOk : FtIoError;
}

FtStatus SerialPortDriver::SetBaudRate(FtHandle handle, std::uint32_t baud) {
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  return port->setBaudRate(static_cast<qint32>(baud)) ? FtOk : FtIoError;
}

FtStatus SerialPortDriver::SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t,
                                          std::uint8_t) {
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  const auto control = flow == 0 ? QSerialPort::NoFlowControl : QSerialPort::HardwareControl;
  return port->setFlowControl(control) ? FtOk : FtIoError;
}

FtStatus SerialPortDriver::SetTimeouts(FtHandle handle, std::uint32_t readMs,
                                       std::uint32_t writeMs) {
  if (!PortFor(handle)) return FtInvalidHandle;
  // The cap of ten minutes is applied while the value is still unsigned. 4294967295 becomes
  // 600000, where a plain cast to int would give a negative timeout.
  readTimeoutMs_ = static_cast<int>(std::min<std::uint32_t>(readMs, 600000));
  writeTimeoutMs_ = static_cast<int>(std::min<std::uint32_t>(writeMs, 600000));
  return FtOk;
}

// Three outcomes: a byte with received 1, a timeout as FtOk with received 0, or FtIoError on a
// stop request or a lost device.
FtStatus SerialPortDriver::Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) {
  received = 0;
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  const auto start = std::chrono::steady_clock::now();
  while (port->bytesAvailable() == 0) {
    // Tested only while the buffer is empty, so bytes that arrived before the device went are
    // still handed out. Without the test a hung-up port would spin here until the timeout.
    if (WaitsCancelled() || DeviceGone()) return FtIoError;
    const auto left = readTimeoutMs_ - ElapsedMs(start);
    if (left <= 0) return FtOk;
    // With a timeout of 50 ms and no input the waits are about 20, 20 and 10 ms, so the last slice
    // does not overrun the timeout.
    port->waitForReadyRead(static_cast<int>(std::min<std::int64_t>(left, SliceMs)));
  }
  char c = 0;
  if (port->read(&c, 1) != 1) return FtIoError;
  byte = static_cast<std::uint8_t>(c);
  received = 1;
  return FtOk;
}

FtStatus SerialPortDriver::Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) {
  written = 0;
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  if (DeviceGone()) return FtIoError;
  const char c = static_cast<char>(byte);
  if (port->write(&c, 1) != 1) return FtIoError;
  const auto start = std::chrono::steady_clock::now();
  while (port->bytesToWrite() > 0) {
    // A timeout or a stop request gives FtOk with written still 0, so the caller must look at
    // written as well as at the status.
    if (WaitsCancelled() || ElapsedMs(start) >= writeTimeoutMs_) return FtOk;
    port->waitForBytesWritten(SliceMs);
    if (DeviceGone()) return FtIoError;
  }
  written = 1;
  return FtOk;
}

FtStatus SerialPortDriver::GetStatus(FtHandle handle, std::uint32_t& rxQueue,
                                     std::uint32_t& txQueue, std::uint32_t& events) {
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  // A short look at the port brings a hang-up to light as an error.
  port->waitForReadyRead(0);
  if (DeviceGone()) return FtIoError;
  rxQueue = static_cast<std::uint32_t>(port->bytesAvailable());
  txQueue = static_cast<std::uint32_t>(port->bytesToWrite());
  events = 0;
  return FtOk;
}

FtStatus SerialPortDriver::Purge(FtHandle handle, std::uint32_t mask) {
  QSerialPort* port = PortFor(handle);
  if (!port) return FtInvalidHandle;
  if (mask & PurgeRx) port->clear(QSerialPort::Input);
  if (mask & PurgeTx) port->clear(QSerialPort::Output);
  return FtOk;
}

FtStatus SerialPortDriver::Close(FtHandle handle) {
  // Does not use PortFor, which refuses a port that is no longer open; such a port object must
  // still be freed here.
  if (handle == 0 || handle != handle_ || !port_) return FtInvalidHandle;
  port_->close();
  port_.reset();
  handle_ = 0;
  return FtOk;
}
