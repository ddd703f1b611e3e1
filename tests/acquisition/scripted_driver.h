#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "acquisition/ftdi_driver.h"
#include "support/virtual_clock.h"

// A driver that plays back a byte transcript and logs every call but the reads. A read with
// nothing left in the transcript waits out the read timeout on the virtual clock. The status query
// reports as waiting the bytes up to the next pause, timeout or unplug.
class ScriptedDriver final : public FtdiDriver {
 public:
  explicit ScriptedDriver(Clock& clock) : clock_(clock) {}

  // What the device reports.
  std::uint32_t Devices = 1;
  bool OpenSucceeds = true;
  bool Present = true;
  // Called for each request byte; its result is appended to the transcript.
  std::function<std::string()> OnRequest;

  void Feed(const std::string& bytes) { script_.insert(script_.end(), bytes.begin(), bytes.end()); }
  // The next read after the bytes fed so far times out.
  void FeedTimeout() { script_.push_back(Timeout); }
  // The device goes away at this point of the transcript.
  void FeedUnplug() { script_.push_back(Unplug); }
  // The meter pauses here: the next byte comes ms later on the virtual clock.
  void FeedPause(int ms) { script_.push_back(PauseBase - ms); }

  std::vector<std::string> Calls;
  int Reads = 0;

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

  static constexpr FtHandle Handle = 0x77;

 private:
  static constexpr int Timeout = -1;
  static constexpr int Unplug = -2;
  static constexpr int PauseBase = -1000;

  Clock& clock_;
  std::deque<int> script_;
};
