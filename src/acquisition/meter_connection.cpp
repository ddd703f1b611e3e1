/*
 * Takes a meter from closed to its first request and then paces the requests that follow. The open
 * handle lives in DeviceHandle, outside the object, so a new connection can go on with the one an
 * earlier object left. Construction opens and configures the device if needed, waits for one line
 * and sends the request byte. After that RequestNextReading either sends at once or marks the
 * request as owed, and RequestTimedOut measures from requestTime_.
 */
#include "meter_connection.h"

#include "clock.h"
#include "core/silent_abort.h"
#include "ftdi_driver.h"

namespace {

constexpr char MeterDescription[] = "Induvantix USB";
static_assert(sizeof MeterDescription <= 50, "the driver takes at most 49 characters");

// Closes the device when the status query says it has gone away.
void CloseIfGone(FtdiDriver& driver) {
  const FtHandle handle = DeviceHandle.load();
  if (handle == 0) return;
  std::uint32_t rx = 0, tx = 0, events = 0;
  if (driver.GetStatus(handle, rx, tx, events) != FtOk) {
    driver.Close(handle);
    DeviceHandle.store(0);
  }
}

void OpenAndConfigure(FtdiDriver& driver, Clock& clock) {
  std::uint32_t count = 0;
  if (driver.CountDevices(count) != FtOk || count == 0) return;
  driver.CreateDeviceInfoList(count);
  driver.GetDeviceInfoList(count);
  FtHandle handle = 0;
  if (driver.OpenByDescription(MeterDescription, handle) != FtOk || handle == 0) return;
  // Stored before the settle time and the settings, so that the constructor's cleanup finds the
  // device if a later step throws.
  DeviceHandle.store(handle);
  SleepUnlessCancelled(clock, driver, TInduvantix::OpenSettleMs);
  driver.ResetDevice(handle);
  // Eight data bits, one stop bit and no parity; flow control 0 below means none, so the XON and
  // XOFF characters passed with it have no effect.
  driver.SetDataCharacteristics(handle, 8, 0, 0);
  driver.SetBaudRate(handle, 9600);
  driver.SetFlowControl(handle, 0, 0x11, 0x13);
  driver.SetTimeouts(handle, TInduvantix::TimeoutMs, TInduvantix::TimeoutMs);
}

}  // namespace

TInduvantix::TInduvantix(FtdiDriver& driver, Clock& clock, std::recursive_mutex& lock,
                         LocaleSeparators locale)
    : driver_(driver), clock_(clock), lock_(lock), locale_(locale) {
  // Display texts are at most one line long: reserving once keeps the read cycle allocation-free.
  for (auto& text : valueTexts_) text.reserve(LineBytes);
  rangeText_.reserve(8);
  serialText_.reserve(8);
  try {
    // A handle left open by an earlier meter object is taken over unchanged while the device is
    // still there.
    CloseIfGone(driver_);
    if (DeviceHandle.load() == 0) OpenAndConfigure(driver_, clock_);
    if (DeviceHandle.load() == 0) throw SilentAbort();
    WaitForFirstLine();
    SendRequest();
  } catch (...) {
    // A constructor that throws runs no destructor, so the check is made here too. A device that
    // still answers stays open, and the next attempt then skips the open.
    CloseIfGone(driver_);
    throw;
  }
}

TInduvantix::~TInduvantix() {
  CloseIfGone(driver_);
}

void TInduvantix::WaitForFirstLine() {
  // The bytes only show that the meter talks; they are dropped unparsed.
  if (!ReadLine()) throw SilentAbort();
}

bool TInduvantix::IsDisconnected() const {
  return DeviceHandle.load() == 0;
}

bool TInduvantix::SendRequest() {
  const FtHandle handle = DeviceHandle.load();
  if (handle == 0) return false;
  std::uint32_t written = 0;
  driver_.Write(handle, RequestByte, written);
  requestTime_ = clock_.Now();
  requestOwed_ = false;
  return true;
}

void TInduvantix::RequestNextReading() {
  if (!InputWaiting()) {
    SendRequest();
    return;
  }
  requestOwed_ = true;
  // The time restarts here as well, so a request held back has the full TimeoutMs from this
  // moment.
  requestTime_ = clock_.Now();
}

bool TInduvantix::InputWaiting() {
  const FtHandle handle = DeviceHandle.load();
  std::uint32_t rx = 0, tx = 0, events = 0;
  return handle != 0 && driver_.GetStatus(handle, rx, tx, events) == FtOk && rx > 0;
}

bool TInduvantix::RequestTimedOut() {
  constexpr double MsPerDay = 86400000.0;
  // Clock times are in days: 3000 ms are about 0.0000347 of a day.
  return (clock_.Now() - requestTime_) * MsPerDay >= TimeoutMs;
}

void TInduvantix::DefaultScale(double& yMin, double& yMax, int& scaleMode) const {
  if (IsDisconnected()) throw SilentAbort();
  const int range = rangeCode_.load();
  if (range < 1 || range > 3) {
    scaleMode = 0;
    return;
  }
  constexpr double Spans[4] = {0, 20, 200, 2000};
  const double span = Spans[range];
  // Range 2 gives mode 2 with -200 to 200 for DC, and mode 5 with 0 to 200 for AC.
  if (acMode_.load()) {
    scaleMode = range + 3;
    yMin = 0;
  } else {
    scaleMode = range;
    yMin = -span;
  }
  yMax = span;
}

std::string TInduvantix::ValueText(int axis) const {
  if (axis < 0 || axis > 2) return {};
  std::lock_guard guard(lock_);
  return valueTexts_[axis];
}

std::string TInduvantix::RangeText() const {
  std::lock_guard guard(lock_);
  return rangeText_;
}

std::string TInduvantix::SerialText() const {
  std::lock_guard guard(lock_);
  return serialText_;
}
