// The meter's line protocol and the sample queue of TInduvantix.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "clock.h"
#include "ftdi_driver.h"
#include "meter_connection.h"

namespace {

bool IsValueLineStart(char c) {
  return c == ' ' || c == '+' || c == '-' || c == 'X' || c == 'Y' || c == 'Z';
}

// Reads text as a number written with the given decimal separator: blanks around it, a sign, and an
// exponent are accepted; anything else makes it unreadable. Texts are at most one line long.
bool ParseNumber(const char* text, int length, char decimal, double& value) {
  int i = 0;
  int end = length;
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  // The number is copied in the form from_chars reads: no leading "+", "." as the separator.
  char buffer[TInduvantix::LineBytes + 1];
  int size = 0;
  const auto copyDigits = [&] {
    int digits = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) buffer[size++] = text[i];
    return digits;
  };
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int digits = copyDigits();
  if (i < end && text[i] == decimal) {
    buffer[size++] = '.';
    ++i;
    digits += copyDigits();
  }
  if (digits == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    buffer[size++] = 'e';
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) buffer[size++] = text[i++];
    if (copyDigits() == 0) return false;
  }
  if (i != end) return false;
  double parsed = 0;
  const auto result = std::from_chars(buffer, buffer + size, parsed);
  if (result.ec != std::errc() || result.ptr != buffer + size) return false;
  value = negative ? -parsed : parsed;
  return true;
}

}  // namespace

bool TInduvantix::ReadLine() {
  lineLength_ = 0;
  while (lineLength_ < LineBytes) {
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    const FtHandle handle = DeviceHandle.load();
    if (handle == 0 || driver_.Read(handle, byte, received) != FtOk || received != 1) {
      HandleReadFailure();
      return false;
    }
    line_[lineLength_++] = byte;
    if (byte == 0x0A) break;
  }
  return true;
}

void TInduvantix::HandleReadFailure() {
  const FtHandle handle = DeviceHandle.load();
  if (handle == 0) return;
  std::uint32_t rx = 0, tx = 0, events = 0;
  if (driver_.GetStatus(handle, rx, tx, events) != FtOk) {
    driver_.Close(handle);
    DeviceHandle.store(0);
    return;
  }
  driver_.Purge(handle, FtdiDriver::PurgeRx);
  driver_.Purge(handle, FtdiDriver::PurgeTx);
}

bool TInduvantix::ReadCycle() {
  if (DeviceHandle.load() == 0) return false;
  cycleTime_ = clock_.Now();
  for (int axis = 0; axis < 3; ++axis) {
    cycleValues_[axis] = 0;
    cycleReceived_[axis] = false;
    cycleTexts_[axis].Length = 0;
  }
  for (;;) {
    if (requestOwed_ && !InputWaiting()) SendRequest();
    // Unasked status lines must not keep a reading that never completes alive: the timeout runs
    // from the request, not from the latest line.
    if (RequestTimedOut()) {
      HandleReadFailure();
      return false;
    }
    if (!ReadLine()) return false;
    const int textLength = std::max(0, lineLength_ - 2);
    const bool valueLine = textLength > 0 && IsValueLineStart(static_cast<char>(line_[0]));
    if (!valueLine) {
      ParseStatusLine();
      continue;
    }
    // Until a status line has named the probe, a value line ends the cycle unread.
    if (channelCount_.load() == 0 || ParseValueLine()) break;
  }
  if (cycleTexts_[0].Length > 0) StoreReading();
  return true;
}

void TInduvantix::ParseStatusLine() {
  const int length = std::max(0, lineLength_ - 2);
  // Positions that a short line lacks read as absent.
  const auto at = [&](int position) {
    return position < length ? static_cast<char>(line_[position]) : '\0';
  };
  const char kind = at(4);
  if (kind == 'A' || kind == 'T' || kind == 'a' || kind == 't') channelCount_.store(1);
  if (kind == '3') channelCount_.store(3);
  lowBattery_.store(at(7) == '1');
  acMode_.store(at(9) == '1');

  std::lock_guard guard(lock_);
  serialText_.assign(reinterpret_cast<const char*>(line_),
                     static_cast<std::size_t>(std::min(5, length)));
  const bool r1999 = at(11) == '1', r199 = at(12) == '1', r19 = at(13) == '1';
  if (r1999 && r199 && r19) {
    rangeText_ = "auto";
    rangeCode_.store(0);
    return;
  }
  if (r1999) {
    rangeText_ = "1999";
    rangeCode_.store(3);
  }
  if (r199) {
    rangeText_ = "199";
    rangeText_ += locale_.Decimal;
    rangeText_ += '9';
    rangeCode_.store(2);
  }
  if (r19) {
    rangeText_ = "19";
    rangeText_ += locale_.Decimal;
    rangeText_ += "99";
    rangeCode_.store(1);
  }
}

bool TInduvantix::ParseValueLine() {
  const char first = static_cast<char>(line_[0]);
  const int channels = channelCount_.load();
  // A one-axis reading completes with its value line, a three-axis reading with its Z line.
  const bool isX = first != 'Y' && first != 'Z';
  const bool complete = (isX && channels == 1) || (first == 'Z' && channels > 1);
  const int axis = first == 'Y' ? 1 : first == 'Z' ? 2 : 0;

  CycleText& text = cycleTexts_[axis];
  const int skip = (first == 'X' || first == 'Y' || first == 'Z') ? 1 : 0;
  text.Length = std::max(0, lineLength_ - 2) - skip;
  std::memcpy(text.Data, line_ + skip, static_cast<std::size_t>(text.Length));
  if (void* comma = std::memchr(text.Data, ',', static_cast<std::size_t>(text.Length))) {
    *static_cast<char*>(comma) = locale_.Decimal;
  }
  // The number is what is left without the two-character unit.
  const int numberLength = text.Length < 2 ? text.Length : text.Length - 2;
  double value = 0;
  if (!ParseNumber(text.Data, numberLength, locale_.Decimal, value)) value = UnreadableValue;
  cycleValues_[axis] = value;
  cycleReceived_[axis] = true;
  return complete;
}

void TInduvantix::StoreReading() {
  std::lock_guard guard(lock_);
  for (int axis = 0; axis < 3; ++axis) {
    valueTexts_[axis].assign(cycleTexts_[axis].Data,
                             static_cast<std::size_t>(cycleTexts_[axis].Length));
  }
  // When full, the newest queued sample is replaced: one slot always stays free.
  if (pendingCount_ < MaxPending) ++pendingCount_;
  TSample& slot = queue_[(readIndex_ + pendingCount_ - 1) % QueueSlots];
  slot.DateTime = cycleTime_;
  // An axis of the probe that sent no value line in this reading was not measured: unreadable,
  // never a 0 mT that the meter did not report. Axes the probe lacks stay 0.
  const int channels = channelCount_.load();
  for (int axis = 0; axis < 3; ++axis) {
    slot.Value[axis] =
        cycleReceived_[axis] || axis >= channels ? cycleValues_[axis] : UnreadableValue;
  }
}

void TInduvantix::PopSample(TSample& sample) {
  std::lock_guard guard(lock_);
  sample = queue_[readIndex_];
  readIndex_ = (readIndex_ + 1) % QueueSlots;
  --pendingCount_;
}
