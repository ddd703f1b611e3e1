// libFuzzer target: any byte string as what a meter sends. The first byte picks the decimal
// separator; the rest arrives one byte per millisecond, through the real read cycle and the
// acquisition thread's passes over a driver that only plays those bytes back. Whatever the bytes,
// the channel count is 0, 1 or 3, the texts stay within one line, only the request byte is ever
// written, and requests never run ahead of what the meter sends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acquisition/acquisition_thread.h"
#include "acquisition/ftdi_driver.h"
#include "acquisition/meter_connection.h"
#include "support/inline_caller.h"
#include "support/virtual_clock.h"

namespace {

constexpr std::size_t LineText = TInduvantix::LineBytes - 2;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class PlaybackDriver final : public FtdiDriver {
 public:
  PlaybackDriver(VirtualClock& clock, const std::uint8_t* data, std::size_t size)
      : clock_(clock), data_(data), size_(size) {}

  bool Finished() const { return next_ >= size_; }
  std::size_t Requests() const { return requests_; }

  FtStatus CountDevices(std::uint32_t& count) override {
    count = 1;
    return FtOk;
  }
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override { return CountDevices(count); }
  FtStatus GetDeviceInfoList(std::uint32_t& count) override { return CountDevices(count); }
  FtStatus OpenByDescription(const char*, FtHandle& handle) override {
    handle = 1;
    return FtOk;
  }
  FtStatus ResetDevice(FtHandle) override { return FtOk; }
  FtStatus SetDataCharacteristics(FtHandle, std::uint8_t, std::uint8_t, std::uint8_t) override {
    return FtOk;
  }
  FtStatus SetBaudRate(FtHandle, std::uint32_t) override { return FtOk; }
  FtStatus SetFlowControl(FtHandle, std::uint16_t, std::uint8_t, std::uint8_t) override {
    return FtOk;
  }
  FtStatus SetTimeouts(FtHandle, std::uint32_t, std::uint32_t) override { return FtOk; }
  FtStatus Read(FtHandle, std::uint8_t& byte, std::uint32_t& received) override {
    received = 0;
    if (Finished()) {
      clock_.SleepMs(static_cast<int>(TInduvantix::TimeoutMs));
      return FtOk;
    }
    clock_.SleepMs(1);
    byte = data_[next_++];
    received = 1;
    return FtOk;
  }
  FtStatus Write(FtHandle, std::uint8_t byte, std::uint32_t& written) override {
    Check(byte == TInduvantix::RequestByte);
    ++requests_;
    written = 1;
    return FtOk;
  }
  FtStatus GetStatus(FtHandle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                     std::uint32_t& events) override {
    rxQueue = static_cast<std::uint32_t>(size_ - next_);
    txQueue = events = 0;
    return FtOk;
  }
  FtStatus Purge(FtHandle, std::uint32_t) override { return FtOk; }
  FtStatus Close(FtHandle) override { return FtOk; }

 private:
  VirtualClock& clock_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
  std::size_t requests_ = 0;
};

// A window that keeps nothing: a count of the samples it was handed, and checks on every text.
class CheckingView final : public LiveView {
 public:
  std::size_t Appended = 0;

  void UpdateStatus() override {}
  void SetLabelText(Label label, const std::string& text) override {
    if (label == Label::Range) {
      // "range: ", the meter's at most five characters and, after a number, its unit.
      Check(text.size() <= std::string("range: ").size() + 5 + std::string(" mT").size());
    } else {
      Check(text.size() <= LineText + 1);
    }
  }
  void SetRecordingColour(std::uint32_t colour) override {
    Check(colour == TRSth::RecordingColour || colour == TRSth::IdleColour);
  }
  bool HasLiveRecord() const override { return true; }
  void AppendToLiveRecord(const TSample&) override { ++Appended; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ResetDeviceHandle();
  const LocaleSeparators locale{(data[0] & 1) ? ',' : '.', ':'};
  VirtualClock clock;
  PlaybackDriver driver(clock, data + 1, size - 1);
  InlineCaller caller;
  CheckingView view;
  {
    TRSth thread(AcquisitionContext{driver, clock, caller, locale}, view, false);
    // Every pass reads at least one byte or waits out a timeout; once the bytes are used up, one
    // more pass finds the meter silent.
    for (std::size_t pass = 0; pass < size + 4 && !driver.Finished(); ++pass) {
      Check(thread.RunPass());
      thread.SetRecording(true);
      const int channels = thread.GetChannelCount();
      Check(channels == 0 || channels == 1 || channels == 3);
      for (int axis = 0; axis < 3; ++axis) Check(thread.GetValueText(axis).size() <= LineText);
      Check(thread.GetSerialText().size() <= 5);
      Check(thread.GetRangeText().size() <= 5);
      // A request for each connection and each reading at most: each takes a line of input.
      Check(driver.Requests() <= pass + 1);
    }
    Check(thread.RunPass());
    Check(view.Appended <= size / 3);
  }
  Check(DeviceHandle.load() == 0);
  return 0;
}
