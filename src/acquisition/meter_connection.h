#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/locale_separators.h"
#include "core/sample.h"

class Clock;
class FtdiDriver;

// The connection to one meter: finds, opens and configures the device, speaks the meter's line
// protocol and queues the parsed samples. The acquisition thread makes a new one after every loss.
//
// Threads: everything runs on the acquisition thread except ValueText, the status reads and
// DefaultScale, which the main thread may call at any time. The queue and the texts are guarded by
// the process-wide lock; the single-word status fields are atomic.
class TInduvantix {
 public:
  static constexpr int QueueSlots = 21601;
  static constexpr int MaxPending = QueueSlots - 1;
  static constexpr int LineBytes = 31;
  static constexpr std::uint8_t RequestByte = 'T';
  static constexpr std::uint32_t TimeoutMs = 3000;
  static constexpr int OpenSettleMs = 500;
  static constexpr double UnreadableValue = UnreadableReading;

  // Connects to the meter and sends the first request; blocks for up to a few seconds. Throws
  // SilentAbort when no meter can be used at the moment.
  TInduvantix(FtdiDriver& driver, Clock& clock, std::recursive_mutex& lock,
              LocaleSeparators locale);
  // Closes the device only when it has gone away; an attached meter stays open for the next object.
  virtual ~TInduvantix();
  TInduvantix(const TInduvantix&) = delete;
  TInduvantix& operator=(const TInduvantix&) = delete;

  bool IsDisconnected() const;
  // Writes the request byte; false (and no driver call) when no device is open.
  bool SendRequest();
  // Asks for the next reading once the meter has nothing more to say: while its earlier input is
  // still waiting (a meter that answers one request with several readings), the request waits
  // until the next read cycle has used that input up. So requests never outnumber answers.
  void RequestNextReading();
  // Y scale of a new live record from the range and AC/DC mode; yMin and yMax are left alone for
  // the automatic range. Throws SilentAbort when disconnected.
  void DefaultScale(double& yMin, double& yMax, int& scaleMode) const;

  // Reads lines until a reading is complete and queues its sample. False when no device is open, a
  // read failed, or the reading was not complete TimeoutMs after its request.
  bool ReadCycle();
  bool HasPending() const { return pendingCount_ > 0; }
  // Takes the oldest queued sample; only while HasPending().
  void PopSample(TSample& sample);
  // The latest display text of axis 0, 1 or 2 (X, Y, Z).
  std::string ValueText(int axis) const;

  int ChannelCount() const { return channelCount_.load(); }
  bool LowBattery() const { return lowBattery_.load(); }
  bool AcMode() const { return acMode_.load(); }
  int RangeCode() const { return rangeCode_.load(); }
  // Taken under the lock.
  std::string RangeText() const;
  std::string SerialText() const;

 private:
  struct CycleText {
    char Data[LineBytes];
    int Length = 0;
  };

  void WaitForFirstLine();
  bool InputWaiting();
  bool RequestTimedOut();
  // Reads one line of at most LineBytes bytes; false when a read failed (the link is then handled).
  bool ReadLine();
  void HandleReadFailure();
  void ParseStatusLine();
  // Parses a value line into the cycle; true when it completes the reading.
  bool ParseValueLine();
  void StoreReading();

  FtdiDriver& driver_;
  Clock& clock_;
  std::recursive_mutex& lock_;
  LocaleSeparators locale_;

  std::array<TSample, QueueSlots> queue_{};
  std::atomic<int> channelCount_{0};
  int readIndex_ = 0;
  int pendingCount_ = 0;
  std::atomic<bool> lowBattery_{false};
  std::atomic<bool> acMode_{false};
  std::string rangeText_;
  std::string serialText_;
  std::atomic<int> rangeCode_{0};
  std::array<std::string, 3> valueTexts_;

  // The latest request, or the moment a due request was held back; and whether one is held back.
  double requestTime_ = 0;
  bool requestOwed_ = false;

  // State of the read cycle in progress.
  std::uint8_t line_[LineBytes] = {};
  int lineLength_ = 0;
  double cycleTime_ = 0;
  double cycleValues_[3] = {0, 0, 0};
  bool cycleReceived_[3] = {false, false, false};
  CycleText cycleTexts_[3];
};
