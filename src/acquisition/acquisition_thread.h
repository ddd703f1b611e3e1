#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/locale_separators.h"
#include "core/sample.h"

class Clock;
class FtdiDriver;
class MainThreadCaller;

// What the acquisition thread needs of the main window. Every call arrives on the main thread,
// through MainThreadCaller, while the acquisition thread waits.
class LiveView {
 public:
  enum class Label { Ox, Oy, Oz, Dc, Range, Bat };
  virtual ~LiveView() = default;
  // Refreshes the connection and status panel from the thread's getters.
  virtual void UpdateStatus() = 0;
  virtual void SetLabelText(Label label, const std::string& text) = 0;
  // The reading whose texts were just set, as numbers, for what the panel computes from it.
  virtual void ShowReading(const TSample& /*sample*/, int /*channelCount*/) {}
  // Font colour of the "rec." indicator, red in the low byte, then green, then blue.
  virtual void SetRecordingColour(std::uint32_t colour) = 0;
  virtual bool HasLiveRecord() const = 0;
  // Appends the sample to the live record and brings the chart up to date.
  virtual void AppendToLiveRecord(const TSample& sample) = 0;
};

// The status panel's range text: "range: " and the meter's range, with its unit when it is a
// number ("range: 199,9 mT", "range: auto").
std::string RangeLabelText(const std::string& rangeText);

// The meter's status as one snapshot.
struct MeterState {
  bool offline = true;
  int channels = 0;
  std::string range;
  bool ac = false;
  bool lowBattery = false;
};

// Everything the acquisition thread works with; all of it must outlive the thread.
struct AcquisitionContext {
  FtdiDriver& driver;
  Clock& clock;
  MainThreadCaller& caller;
  LocaleSeparators locale;
};

// The acquisition thread: connects to the meter, reconnects after every loss, runs read cycles and
// hands every sample and every change of connection state to the main thread.
class TRSth {
 public:
  static constexpr std::uint32_t RecordingColour = 0x5F5FFF;  // RGB(255, 95, 95)
  static constexpr std::uint32_t IdleColour = 0xA7FFA7;       // RGB(167, 255, 167)

  // Starts the thread at once unless startThread is false; then a test steps it with RunPass().
  TRSth(const AcquisitionContext& context, LiveView& view, bool startThread = true);
  // Asks the thread to stop, waits for it to end, frees the meter and closes the device.
  ~TRSth();
  TRSth(const TRSth&) = delete;
  TRSth& operator=(const TRSth&) = delete;

  // Asks the thread to stop; returns at once. Cuts short the driver's waits and stops the
  // main-thread caller, so that pending and later calls to the window are dropped.
  void RequestStop();
  // Waits until the thread has ended (after RequestStop).
  void Join();
  // One pass of the thread's loop; returns false when the stop request was set before it.
  bool RunPass();

  // Getters, safe on the main thread at any time.
  bool IsOffline() const;
  bool IsNotResponding() const;
  int GetChannelCount() const;
  std::string GetSerialText() const;
  std::string GetRangeText() const;
  bool IsLowBattery() const;
  bool IsAcMode() const;
  std::string GetValueText(int axis) const;
  // The status the getters above give one by one, under one lock.
  MeterState GetMeterState() const;
  // A number that changes whenever GetMeterState's answer does: the cheap look of a caller that
  // checks the status with every sample.
  std::uint64_t MeterStateKey() const;
  // Y scale of a new live record; throws SilentAbort without a usable meter.
  void DefaultScale(double& yMin, double& yMax, int& scaleMode) const;
  void SetRecording(bool on);
  bool IsRecording() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
