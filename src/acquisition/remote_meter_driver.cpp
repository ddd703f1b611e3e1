/*
 * Turns messages from a broker into the byte stream of a meter on a serial line. The subscriber's
 * callbacks check each message and, under mutex_, update the status or append to readings_; the
 * driver calls take from the same state under the same mutex. A status has to come first, because
 * it fixes the number of axes by which readings are parsed. A reader then opens, writes the
 * request byte and calls Read, which builds the text of one reading in answer_ and hands it out
 * byte by byte, waiting on arrived_ when there is nothing to give.
 */
#include "remote_meter_driver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "acquisition/meter_model.h"
#include "mqtt/publisher.h"
#include "mqtt/subscriber.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Opening counts up before it assigns, so the first handle given out is 0x2001 and 0 keeps its
// meaning of no device.
constexpr FtHandle FirstHandle = 0x2000;
// After an open the status line comes at once; between answers it repeats this often, so that the
// probe is known while no reading comes and a reader that timed out finds the meter talking.
constexpr auto GreetingDelay = 100ms;
constexpr auto StatusLineInterval = 1000ms;
// Waits are cut into slices this long, so that a cancel ends them soon.
constexpr auto WaitSlice = 20ms;

// The meter's range code (see MeterSettings) for a range as the meter writes it; nothing for a
// text the meter never writes.
std::optional<int> RangeCode(const std::string& range) {
  // Indexes without a bounds check, so the callers test the length first and rely on && to stop
  // there.
  const auto digitsAt = [&](std::initializer_list<int> positions) {
    return std::all_of(positions.begin(), positions.end(),
                       [&](int i) { return range[i] >= '0' && range[i] <= '9'; });
  };
  if (range == "auto") return 0;
  if (range == "1999") return 3;
  // The decimal separator is the publisher's.
  if (range.size() == 5 && !digitsAt({3}) && range.compare(0, 3, "199") == 0 && range[4] == '9') {
    return 2;
  }
  if (range.size() == 5 && !digitsAt({2}) && range.compare(0, 2, "19") == 0 &&
      range.compare(3, 2, "99") == 0) {
    return 1;
  }
  return std::nullopt;
}

// A value line that reads back to the same double: the shortest text of the value with the
// meter's decimal comma. An unreadable value gets a text that does not read.
std::string ValueLine(char axisLetter, double value, bool ac) {
  std::string line;
  if (axisLetter != 0) line += axisLetter;
  if (value == UnreadableReading) return line + " ----- mT\r\n";
  // The sign is written here because the digits below come from the absolute value: -12.5 on axis
  // X becomes "X-12,5 mT". In AC mode a space takes the place of the plus.
  line += value < 0 ? '-' : ac ? ' ' : '+';
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, std::fabs(value)).ptr;
  std::string number(digits, end);
  std::replace(number.begin(), number.end(), '.', ',');
  return line + number + " mT\r\n";
}

}  // namespace

RemoteMeterDriver::RemoteMeterDriver(std::string meter, std::string where)
    : meter_(std::move(meter)), where_(std::move(where)), lastHandle_(FirstHandle) {}

RemoteMeterDriver::~RemoteMeterDriver() {
  subscriber_.reset();
}

bool RemoteMeterDriver::Subscribe(const PublishOptions& options, std::string& error) {
  ReadingSubscriber::Handlers handlers;
  handlers.reading = [this](const QByteArray& payload) { TakeReading(payload); };
  handlers.status = [this](const QByteArray& payload) { TakeStatus(payload); };
  handlers.link = [this](bool up, const std::string& reason) { TakeLink(up, reason); };
  subscriber_ = ReadingSubscriber::Start(options, meter_, std::move(handlers), error);
  return subscriber_ != nullptr;
}

void RemoteMeterDriver::Drop(const std::string& reason) {
  ++report_.dropped;
  report_.lastReason = reason;
}

void RemoteMeterDriver::TakeStatus(const QByteArray& payload) {
  std::lock_guard guard(mutex_);
  std::string error;
  const std::optional<MeterStatus> status = ParseStatusPayload(payload, error);
  if (!status) {
    Drop("status: " + error);
    return;
  }
  if (status->axes == 0) {
    // The last will: offline, the rest as last known.
    if (!status_) status_.emplace();
    status_->online = false;
    arrived_.notify_all();
    return;
  }
  // The first accepted status fixes the number of axes for the life of this object, since queued
  // readings were parsed with it and Read formats them by it.
  if (axes_ != 0 && status->axes != axes_) {
    Drop("status: a meter of " + std::to_string(status->axes) + " axes, not " +
         std::to_string(axes_));
    return;
  }
  // Checked before any member changes, so a refused status leaves the previous one and its status
  // line in force.
  const std::optional<int> rangeCode = RangeCode(status->range);
  if (!rangeCode) {
    Drop("status: \"range\" " + status->range + " is not one of the meter's");
    return;
  }
  axes_ = status->axes;
  status_ = status;
  // The published name stands in for the serial and is cut to four characters: "sim-3" is sent as
  // "sim-".
  statusLine_ = MeterStatusLine({status->axes, meter_, *rangeCode, status->ac, status->lowBattery});
  arrived_.notify_all();
}

void RemoteMeterDriver::TakeReading(const QByteArray& payload) {
  std::lock_guard guard(mutex_);
  if (axes_ == 0) {
    Drop("reading: no status has named the meter's axes yet");
    return;
  }
  std::string error;
  const std::optional<TSample> sample = ParseReadingPayload(payload, axes_, error);
  if (!sample) {
    Drop("reading: " + error);
    return;
  }
  // Equal times pass; only a step backwards is refused.
  if (lastTime_ && sample->DateTime < *lastTime_) {
    Drop("reading: its time lies before the one of the reading before");
    return;
  }
  lastTime_ = sample->DateTime;
  // When the queue is full the oldest reading makes room and is the one counted as dropped; the
  // new one is still stored.
  if (readings_.size() == QueueReadings) {
    readings_.pop_front();
    Drop("reading: " + std::to_string(QueueReadings) + " readings were waiting already");
  }
  // The status line is stored with the reading, so a range change that arrives while it waits does
  // not alter the line sent before it.
  readings_.push_back({*sample, statusLine_});
  arrived_.notify_all();
}

void RemoteMeterDriver::TakeLink(bool up, const std::string& reason) {
  std::lock_guard guard(mutex_);
  linkUp_ = up;
  linkReason_ = reason;
  arrived_.notify_all();
}

RemoteMeterReport RemoteMeterDriver::Report() const {
  std::lock_guard guard(mutex_);
  return report_;
}

bool RemoteMeterDriver::Present() const {
  // Queued readings and a half-read answer keep the device there after the link or the meter has
  // gone, so that they can still be fetched.
  return (linkUp_ && status_ && status_->online) || !readings_.empty() ||
         answerAt_ < answer_.size();
}

std::string RemoteMeterDriver::AbsenceText() const {
  if (!linkUp_) {
    return linkReason_.empty() ? "connecting to the broker for " + where_
                               : "cannot reach the broker for " + where_ + ": " + linkReason_;
  }
  if (!status_) return "no status of " + where_ + " at the broker yet";
  return "the meter at " + where_ + " is offline";
}

// Starts the byte stream afresh but leaves readings_ alone, so a reset, purge or reopen loses no
// waiting reading. A request not yet answered is forgotten and has to be written again.
void RemoteMeterDriver::ClearAnswer() {
  answer_.clear();
  answerAt_ = 0;
  requested_ = false;
  answerTwice_ = true;
  statusLineDue_ = SteadyClock::now() + StatusLineInterval;
}

FtStatus RemoteMeterDriver::CountDevices(std::uint32_t& count) {
  std::lock_guard guard(mutex_);
  count = Present() ? 1 : 0;
  SetOpenFailure(count == 0 ? AbsenceText() : std::string());
  return FtOk;
}

FtStatus RemoteMeterDriver::CreateDeviceInfoList(std::uint32_t& count) {
  return CountDevices(count);
}

FtStatus RemoteMeterDriver::GetDeviceInfoList(std::uint32_t& count) {
  return CountDevices(count);
}

FtStatus RemoteMeterDriver::OpenByDescription(const char*, FtHandle& handle) {
  std::lock_guard guard(mutex_);
  if (!Present()) {
    SetOpenFailure(AbsenceText());
    return FtDeviceNotFound;
  }
  // A new number for each open makes a handle from an earlier open fail in Usable.
  openHandle_ = ++lastHandle_;
  handle = openHandle_;
  ClearAnswer();
  // Has to follow ClearAnswer, which sets the due time a whole StatusLineInterval ahead.
  statusLineDue_ = SteadyClock::now() + GreetingDelay;
  return FtOk;
}

FtStatus RemoteMeterDriver::ResetDevice(FtHandle handle) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtInvalidHandle;
  ClearAnswer();
  return FtOk;
}

FtStatus RemoteMeterDriver::SetDataCharacteristics(FtHandle handle, std::uint8_t, std::uint8_t,
                                                   std::uint8_t) {
  std::lock_guard guard(mutex_);
  // There is no serial line to set up, so the values are ignored and just the handle is checked,
  // as in the two calls below.
  return Usable(handle) ? FtOk : FtInvalidHandle;
}

FtStatus RemoteMeterDriver::SetBaudRate(FtHandle handle, std::uint32_t) {
  std::lock_guard guard(mutex_);
  return Usable(handle) ? FtOk : FtInvalidHandle;
}

FtStatus RemoteMeterDriver::SetFlowControl(FtHandle handle, std::uint16_t, std::uint8_t,
                                           std::uint8_t) {
  std::lock_guard guard(mutex_);
  return Usable(handle) ? FtOk : FtInvalidHandle;
}

FtStatus RemoteMeterDriver::SetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtInvalidHandle;
  // Read takes its deadline from this; the write timeout is not needed because Write does not wait
  // for the meter.
  readTimeoutMs_ = readMs;
  return FtOk;
}

FtStatus RemoteMeterDriver::Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) {
  received = 0;
  std::unique_lock guard(mutex_);
  const Time deadline = SteadyClock::now() + std::chrono::milliseconds(readTimeoutMs_);
  for (;;) {
    // Checked again after each wait, because waiting releases the mutex and the device may have
    // been closed or gone offline meanwhile.
    if (WaitsCancelled() || !Usable(handle)) return FtIoError;
    const Time now = SteadyClock::now();
    // New text is built only when the old has been read to its end, so a status line cannot land
    // in the middle of a value line.
    if (answerAt_ == answer_.size()) {
      if (requested_ && !readings_.empty()) {
        // A copy, because the entry may be removed on the next line. With answerTwice_ set it
        // stays at the front and answers the next request as well: readings A, B go out as A, A,
        // B.
        const Received next = readings_.front();
        if (!answerTwice_) readings_.pop_front();
        answerTwice_ = false;
        answer_ = next.statusLine;
        const bool ac = status_ && status_->ac;
        if (axes_ == 3) {
          answer_ += ValueLine('X', next.sample.Value[0], ac);
          answer_ += ValueLine('Y', next.sample.Value[1], ac);
          answer_ += ValueLine('Z', next.sample.Value[2], ac);
        } else {
          answer_ += ValueLine(0, next.sample.Value[0], ac);
        }
        answerAt_ = 0;
        requested_ = false;
        statusLineDue_ = now + StatusLineInterval;
      } else if (now >= statusLineDue_ && !statusLine_.empty()) {
        answer_ = statusLine_;
        answerAt_ = 0;
        statusLineDue_ = now + StatusLineInterval;
      }
    }
    if (answerAt_ < answer_.size()) {
      byte = static_cast<std::uint8_t>(answer_[answerAt_++]);
      received = 1;
      return FtOk;
    }
    // A timeout is no error: the status is FtOk, and received, still 0, tells the caller that no
    // byte came.
    if (now >= deadline) return FtOk;
    // Wakes at the earliest of the deadline, the next slice and the next status line, or sooner
    // when a message arrives; the loop then decides anew.
    arrived_.wait_until(guard, std::min({deadline, now + WaitSlice, statusLineDue_}));
  }
}

FtStatus RemoteMeterDriver::Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) {
  std::lock_guard guard(mutex_);
  written = 0;
  if (!Usable(handle)) return FtIoError;
  written = 1;
  // A flag, not a count: several request bytes written before an answer is built bring one answer.
  // Other bytes are accepted without effect.
  if (byte == 'T') requested_ = true;
  return FtOk;
}

FtStatus RemoteMeterDriver::GetStatus(FtHandle handle, std::uint32_t& rxQueue,
                                      std::uint32_t& txQueue, std::uint32_t& events) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtIoError;
  // Counts the unread rest of the current answer, not the queued readings. It is 0 once the last
  // line is used up, which lets the meter connection send its next request at once.
  rxQueue = static_cast<std::uint32_t>(answer_.size() - answerAt_);
  txQueue = 0;
  events = 0;
  return FtOk;
}

FtStatus RemoteMeterDriver::Purge(FtHandle handle, std::uint32_t mask) {
  std::lock_guard guard(mutex_);
  if (!Usable(handle)) return FtIoError;
  // Only the receive side holds anything to discard, since written bytes are taken at once.
  if (mask & PurgeRx) ClearAnswer();
  return FtOk;
}

FtStatus RemoteMeterDriver::Close(FtHandle handle) {
  std::lock_guard guard(mutex_);
  // Compares the handle itself instead of asking Usable, because a device that has gone away must
  // still be closable: CloseIfGone closes just after the status query has failed.
  if (handle == 0 || handle != openHandle_) return FtInvalidHandle;
  openHandle_ = 0;
  ClearAnswer();
  return FtOk;
}
