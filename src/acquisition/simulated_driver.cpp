/*
 * Plays the meter without a timer or thread of its own. A request byte or an open only sets a due
 * time; Read compares the due times with the clock, turns what is due into bytes in the receive
 * queue and hands them out one by one. The queue, the due times, the faults and the open handle
 * are shared between threads under one mutex. The private helpers take no lock and rely on the
 * caller to hold it where they touch that state.
 */
#include "simulated_driver.h"

#include <algorithm>
#include <cmath>

#include "clock.h"

namespace {
// The number is raised before use, so the first open gives 0x1001, and 0 stays free to mean that
// nothing is open.
constexpr FtHandle FirstHandle = 0x1000;
}

SimulatedDriver::SimulatedDriver(Clock& clock, const MeterSettings& settings, int answerDelayMs,
                                 int idleLineMs)
    : clock_(clock),
      answerDelayMs_(answerDelayMs),
      idleLineMs_(idleLineMs),
      model_(settings),
      lastHandle_(FirstHandle),
      startMs_(clock.Now() * 86400000.0),
      idleLineDueMs_(startMs_ + GreetingDelayMs) {}

// The clock counts in days, and a day has 86400000 ms: 0.5 becomes 43200000.
double SimulatedDriver::NowMs() const {
  return clock_.Now() * 86400000.0;
}

void SimulatedDriver::SetFaults(const Faults& faults) {
  std::lock_guard guard(mutex_);
  // Must run before faults_ is overwritten, as it compares the old state with the new one to find
  // the end of a silence.
  if (faults_.Silent && !faults.Silent) idleLineDueMs_ = NowMs() + GreetingDelayMs;
  faults_ = faults;
  if (faults_.Unplugged) {
    // Plugging in again does not revive the old handle; the caller has to open the device anew.
    openHandle_ = 0;
    received_.clear();
    answerDueMs_ = -1;
  }
  // A request pending when the silence begins is lost, but bytes already queued can still be read.
  if (faults_.Silent) answerDueMs_ = -1;
}

SimulatedDriver::Faults SimulatedDriver::GetFaults() const {
  std::lock_guard guard(mutex_);
  return faults_;
}

void SimulatedDriver::SetSettings(const MeterSettings& settings) {
  std::lock_guard guard(mutex_);
  model_.Settings() = settings;
}

void SimulatedDriver::InjectBytes(const std::string& bytes) {
  std::lock_guard guard(mutex_);
  received_.insert(received_.end(), bytes.begin(), bytes.end());
}

int SimulatedDriver::RequestCount() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

int SimulatedDriver::OpenCount() const {
  std::lock_guard guard(mutex_);
  return opens_;
}

// The caller must hold mutex_.
bool SimulatedDriver::Usable(FtHandle handle) const {
  return !faults_.Unplugged && handle != 0 && handle == openHandle_;
}

std::string SimulatedDriver::ApplyLineFaults(std::string text) {
  if (faults_.NoLineFeed) std::erase(text, '\n');
  return text;
}

std::string SimulatedDriver::MakeAnswer(double timeMs, bool statusOnly) {
  // Comes before the choice of line, so the unasked status line turns into random bytes too.
  if (faults_.Garbage) {
    std::string bytes;
    garbageState_ = garbageState_ * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods. A
    // top byte of 200 gives 10 + 200 % 60 = 30 bytes; the range is 10 to 69. The fixed start value
    // makes the sequence the same in each run.
    const std::uint32_t length = 10 + (garbageState_ >> 24) % 60;
    for (std::uint32_t i = 0; i < length; ++i) {
      garbageState_ = garbageState_ * 1664525u + 1013904223u;
      bytes += static_cast<char>(garbageState_ >> 24);
    }
    return bytes;
  }
  if (statusOnly || faults_.StatusOnly) return ApplyLineFaults(model_.StatusLine());
  return ApplyLineFaults(model_.Answer(timeMs - startMs_, faults_.UnreadableNumbers));
}

FtStatus SimulatedDriver::CountDevices(std::uint32_t& count) {
  std::lock_guard guard(mutex_);
  count = faults_.Unplugged ? 0 : 1;
  return FtOk;
}

FtStatus SimulatedDriver::CreateDeviceInfoList(std::uint32_t& count) {
  // Takes no lock itself: CountDevices locks the mutex, which is not recursive.
  return CountDevices(count);
}

FtStatus SimulatedDriver::GetDeviceInfoList(std::uint32_t& count) {
  return CountDevices(count);
}

FtStatus SimulatedDriver::OpenByDescription(const char* description, FtHandle& handle) {
  std::lock_guard guard(mutex_);
  if (faults_.Unplugged || std::string(description) != "Induvantix USB") return FtDeviceNotFound;
  // Replaces the open handle, so one from an earlier open stops working.
  openHandle_ = ++lastHandle_;
  handle = openHandle_;
  ++opens_;
  received_.clear();
  answerDueMs_ = -1;
  idleLineDueMs_ = NowMs() + GreetingDelayMs;
  return FtOk;
}

FtStatus SimulatedDriver::ResetDevice(FtHandle handle) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtInvalidHandle;
  received_.clear();
  answerDueMs_ = -1;
  return FtOk;
}

FtStatus SimulatedDriver::SetDataCharacteristics(FtHandle handle, std::uint8_t, std::uint8_t,
                                                 std::uint8_t) {
  std::lock_guard guard(mutex_);
  return Usable(handle) ? FtOk : FtInvalidHandle;
}

FtStatus SimulatedDriver::SetBaudRate(FtHandle handle, std::uint32_t) {
  std::lock_guard guard(mutex_);
  return Usable(handle) ? FtOk : FtInvalidHandle;
}

FtStatus SimulatedDriver::SetFlowControl(FtHandle handle, std::uint16_t, std::uint8_t,
                                         std::uint8_t) {
  std::lock_guard guard(mutex_);
  return Usable(handle) ? FtOk : FtInvalidHandle;
}

FtStatus SimulatedDriver::SetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtInvalidHandle;
  readTimeoutMs_ = readMs;
  return FtOk;
}

FtStatus SimulatedDriver::Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) {
  received = 0;
  double deadline = -1;
  for (;;) {
    double waitMs = 0;
    {
      std::lock_guard guard(mutex_);
      if (WaitsCancelled() || !Usable(handle)) return FtIoError;
      const double now = NowMs();
      // Set on the first pass only, so later passes wait for the rest of the timeout and do not
      // start it again.
      if (deadline < 0) deadline = now + readTimeoutMs_;
      if (answerDueMs_ >= 0 && now >= answerDueMs_) {
        // The answer is made for the moment it was due, so its values do not depend on how late
        // Read runs.
        const std::string answer = MakeAnswer(answerDueMs_, false);
        received_.insert(received_.end(), answer.begin(), answer.end());
        answerDueMs_ = -1;
        idleLineDueMs_ = now + idleLineMs_;
      }
      // The unasked line waits until the queue is empty and no answer is pending, so it does not
      // land between the lines of an answer.
      if (received_.empty() && answerDueMs_ < 0 && !faults_.Silent && now >= idleLineDueMs_) {
        const std::string line = MakeAnswer(now, true);
        received_.insert(received_.end(), line.begin(), line.end());
        idleLineDueMs_ = now + idleLineMs_;
      }
      if (!received_.empty()) {
        byte = received_.front();
        received_.pop_front();
        received = 1;
        return FtOk;
      }
      // Comes after the queue is looked at, so a byte due exactly at the deadline is still
      // delivered. A timeout of 0 makes one pass without sleeping.
      if (now >= deadline) return FtOk;
      double next = deadline;
      if (answerDueMs_ >= 0) {
        next = std::min(next, answerDueMs_);
      } else if (!faults_.Silent) {
        next = std::min(next, idleLineDueMs_);
      }
      // Rounded up so that the sleep does not end just short of the due time: 12.2 ms becomes 13.
      // At least 1 ms lets a virtual clock move on.
      waitMs = std::max(1.0, std::ceil(next - now));
    }
    // Sleeps outside the lock, so other threads can change faults or inject bytes meanwhile; the
    // next pass checks everything again.
    SleepUnlessCancelled(clock_, *this, static_cast<int>(waitMs));
  }
}

FtStatus SimulatedDriver::Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) {
  std::lock_guard guard(mutex_);
  written = 0;
  if (!Usable(handle)) return FtIoError;
  written = 1;
  // Other bytes are accepted without effect. A second request before the answer is due moves the
  // due time, so both get one answer. With a delay of 200 ms and an idle period of 3500 ms, a
  // request at 1000 is answered at 1200 and the idle line is due at 4700.
  if (byte == 'T' && !faults_.Silent) {
    ++requests_;
    answerDueMs_ = NowMs() + answerDelayMs_;
    idleLineDueMs_ = answerDueMs_ + idleLineMs_;
  }
  return FtOk;
}

FtStatus SimulatedDriver::GetStatus(FtHandle handle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                                    std::uint32_t& events) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtIoError;
  // Counts bytes already queued; an answer that is due but not yet fetched by Read is not among
  // them.
  rxQueue = static_cast<std::uint32_t>(received_.size());
  txQueue = 0;
  events = 0;
  return FtOk;
}

FtStatus SimulatedDriver::Purge(FtHandle handle, std::uint32_t mask) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtIoError;
  // A pending answer is kept and still arrives after the purge. There is no send queue, so PurgeTx
  // has nothing to clear.
  if (mask & PurgeRx) received_.clear();
  return FtOk;
}

FtStatus SimulatedDriver::Close(FtHandle handle) {
  std::lock_guard guard(mutex_);
  if (handle == 0 || handle != openHandle_) return FtInvalidHandle;
  openHandle_ = 0;
  received_.clear();
  answerDueMs_ = -1;
  return FtOk;
}
