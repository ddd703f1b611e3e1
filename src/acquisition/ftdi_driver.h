#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Status codes of the driver calls; 0 is success, everything else a failure.
using FtStatus = std::uint32_t;
inline constexpr FtStatus FtOk = 0;
inline constexpr FtStatus FtInvalidHandle = 1;
inline constexpr FtStatus FtDeviceNotFound = 2;
inline constexpr FtStatus FtDeviceNotOpened = 3;
inline constexpr FtStatus FtIoError = 4;

// An open device; 0 stands for none.
using FtHandle = std::uintptr_t;

// The handle of the open meter, shared by every meter object of the process; 0 when no device is
// open. It outlives meter objects so that a meter that is attached but silent is taken over by the
// next meter object without being opened again.
extern std::atomic<FtHandle> DeviceHandle;

// Forgets the open device without closing it: lets each test start from a closed link.
void ResetDeviceHandle();

// The USB-serial driver calls that the meter connection makes. Every transfer is one byte.
class FtdiDriver {
 public:
  static constexpr std::uint32_t PurgeRx = 1;
  static constexpr std::uint32_t PurgeTx = 2;

  virtual ~FtdiDriver() = default;

  // Number of attached devices.
  virtual FtStatus CountDevices(std::uint32_t& count) = 0;
  // Builds the driver's device information list; the list itself is of no use to the caller.
  virtual FtStatus CreateDeviceInfoList(std::uint32_t& count) = 0;
  virtual FtStatus GetDeviceInfoList(std::uint32_t& count) = 0;
  // Opens the device whose USB description is the given zero-terminated text.
  virtual FtStatus OpenByDescription(const char* description, FtHandle& handle) = 0;
  virtual FtStatus ResetDevice(FtHandle handle) = 0;
  virtual FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength,
                                          std::uint8_t stopBits, std::uint8_t parity) = 0;
  virtual FtStatus SetBaudRate(FtHandle handle, std::uint32_t baud) = 0;
  virtual FtStatus SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                                  std::uint8_t xoff) = 0;
  virtual FtStatus SetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) = 0;
  // Reads one byte. Success with received == 0 means the read timeout passed without a byte.
  virtual FtStatus Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) = 0;
  virtual FtStatus Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) = 0;
  // Succeeds while the device is still there; the counts are informative only.
  virtual FtStatus GetStatus(FtHandle handle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                             std::uint32_t& events) = 0;
  // mask PurgeRx clears the receive queue, PurgeTx the transmit queue.
  virtual FtStatus Purge(FtHandle handle, std::uint32_t mask) = 0;
  virtual FtStatus Close(FtHandle handle) = 0;

  // Cuts every present and future wait short: reads fail at once and timed waits end early. Used
  // when the acquisition thread is asked to stop, so that it ends within a fraction of a second.
  void CancelWaits() { cancelled_.store(true); }
  bool WaitsCancelled() const { return cancelled_.load(); }

  // Why the last search for the meter or open of it failed, in words for the user; empty when it
  // succeeded or the driver cannot tell. Any thread may ask.
  std::string OpenFailure() const;

 protected:
  void SetOpenFailure(std::string text);

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex failureMutex_;
  std::string openFailure_;
};

class Clock;

// Sleeps ms milliseconds on the clock in short slices, ending early once the driver's waits are
// cancelled. Returns false when it ended early.
bool SleepUnlessCancelled(Clock& clock, const FtdiDriver& driver, int ms);
