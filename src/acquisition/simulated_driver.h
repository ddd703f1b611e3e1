#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "ftdi_driver.h"
#include "meter_model.h"

class Clock;

// A meter inside the process, behind the driver calls. It answers each request byte with a status
// line and one value line per axis after AnswerDelayMs. Unasked, it greets with its status line
// shortly after the device is opened or after it has been silent, and repeats that line every
// IdleLineMs while nobody asks; a period longer than the read timeout lets a read cycle that waits
// for a value line in vain time out. Time comes from the given clock: on a virtual clock a 3000 ms
// timeout costs no real time; on the system clock it paces its answers like a real meter. Faults
// can be switched on and off from any thread.
class SimulatedDriver final : public FtdiDriver {
 public:
  struct Faults {
    bool Unplugged = false;          // the device is gone: nothing to count, every call fails
    bool Silent = false;             // attached, but sends nothing and ignores requests
    bool Garbage = false;            // answers with random bytes
    bool NoLineFeed = false;         // lines end with CR only
    bool UnreadableNumbers = false;  // value lines whose number does not read
    bool StatusOnly = false;         // answers with status lines only
  };

  SimulatedDriver(Clock& clock, const MeterSettings& settings, int answerDelayMs = 0,
                  int idleLineMs = 3500);

  void SetFaults(const Faults& faults);
  Faults GetFaults() const;
  void SetSettings(const MeterSettings& settings);
  // Puts bytes into the receive queue as if the meter had just sent them.
  void InjectBytes(const std::string& bytes);
  // How many request bytes reached the meter.
  int RequestCount() const;
  // How many times the device was opened.
  int OpenCount() const;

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
  double NowMs() const;
  bool Usable(FtHandle handle) const;
  // Bytes that the meter sends in answer to a request, with the faults applied.
  std::string MakeAnswer(double timeMs, bool statusOnly);
  std::string ApplyLineFaults(std::string text);

  Clock& clock_;
  const int answerDelayMs_;
  const int idleLineMs_;
  mutable std::mutex mutex_;
  MeterModel model_;
  Faults faults_;
  FtHandle openHandle_ = 0;
  FtHandle lastHandle_ = 0;
  std::uint32_t readTimeoutMs_ = 3000;
  std::deque<std::uint8_t> received_;  // bytes the meter has sent
  static constexpr int GreetingDelayMs = 100;
  const double startMs_;
  double idleLineDueMs_;     // when the meter next sends its status line unasked
  double answerDueMs_ = -1;  // when the answer to a request arrives; < 0: none asked
  std::uint32_t garbageState_ = 12345;
  int requests_ = 0;
  int opens_ = 0;
};
