/*
 * Keeps a meter connected, runs its read cycles and passes the samples to the window. The loop
 * thread repeats RunPass, which connects, drops a lost meter, or reads one cycle and drains the
 * sample queue. Window calls go through RunSync and block the loop until the main thread has made
 * them, while the getters take the process-wide lock and cope with a null meter between
 * connections. Stopping needs RequestStop, then Join, then ShutDown.
 */
#include "acquisition_thread.h"

#include <atomic>
#include <cctype>
#include <exception>
#include <mutex>

#include <QThread>

#include "clock.h"
#include "core/silent_abort.h"
#include "ftdi_driver.h"
#include "main_thread_caller.h"
#include "meter_connection.h"

namespace {
constexpr int RetryDelayMs = 100;
}

struct TRSth::Impl {
  Impl(const AcquisitionContext& c, LiveView& v) : context(c), view(v) {}

  AcquisitionContext context;
  LiveView& view;
  // The process-wide lock: guards the meter's queue and texts, and Meter itself, so that no getter
  // ever sees a meter object that is being freed.
  mutable std::recursive_mutex lock;
  std::atomic<bool> stopRequested{false};
  bool statusShown = false;
  std::unique_ptr<TInduvantix> meter;
  std::atomic<bool> recording{false};
  TSample lastSample;
  // Needs no atomic: the loop thread sets it before it ends, and the destructor looks at it only
  // after Join.
  bool shutDown = false;
  // A QThread rather than a bare std::thread: the serial port needs the event dispatcher that every
  // QThread has, though the loop itself never runs an event loop.
  std::unique_ptr<QThread> thread;

  bool IsOffline() const {
    std::lock_guard guard(lock);
    return !meter || meter->IsDisconnected();
  }

  // Must be called without holding the lock: the window answers by calling the getters on the main
  // thread, which would wait for the lock while this thread waits for the window.
  void UpdateStatus() {
    context.caller.RunSync([this] { view.UpdateStatus(); });
  }

  // The lambda reads meter and lastSample without taking the lock here, because the loop thread,
  // which changes them, is waiting in RunSync meanwhile.
  void ShowLiveValues() {
    context.caller.RunSync([this] {
      const TInduvantix& m = *meter;
      view.SetLabelText(LiveView::Label::Ox, m.ValueText(0) + " ");
      if (m.ChannelCount() > 1) {
        view.SetLabelText(LiveView::Label::Oy, m.ValueText(1) + " ");
        view.SetLabelText(LiveView::Label::Oz, m.ValueText(2) + " ");
      }
      view.SetLabelText(LiveView::Label::Dc, m.AcMode() ? "AC" : "DC");
      view.SetLabelText(LiveView::Label::Range, RangeLabelText(m.RangeText()));
      view.SetLabelText(LiveView::Label::Bat, m.LowBattery() ? "LOBAT" : "");
      view.SetRecordingColour(recording.load() ? RecordingColour : IdleColour);
      view.ShowReading(lastSample, m.ChannelCount());
    });
  }

  void AppendLastSample() {
    context.caller.RunSync([this] {
      // Asked again for each sample, on the main thread, since the record may have gone after
      // recording was turned on.
      if (view.HasLiveRecord()) view.AppendToLiveRecord(lastSample);
    });
  }

  // Swaps the meter out under the lock and frees it outside, since freeing may query the driver.
  void DropMeter() {
    std::unique_ptr<TInduvantix> old;
    {
      std::lock_guard guard(lock);
      old = std::move(meter);
    }
    old.reset();
  }

  void Connect() {
    try {
      // The meter is built before the lock is taken below, so until the swap the getters find no
      // meter and report offline. If the constructor throws, meter stays null and the next pass
      // tries again.
      auto fresh =
          std::make_unique<TInduvantix>(context.driver, context.clock, lock, context.locale);
      std::lock_guard guard(lock);
      meter = std::move(fresh);
      // Makes a later pass announce the new meter once its channel count is known.
      statusShown = false;
    } catch (const std::exception&) {
      // No meter at the moment (SilentAbort), or not enough memory for a new one: try again.
      SleepUnlessCancelled(context.clock, context.driver, RetryDelayMs);
    }
  }

  bool RunPass() {
    if (stopRequested.load()) return false;
    if (!meter) {
      UpdateStatus();
      Connect();
      return true;
    }
    if (meter->IsDisconnected()) {
      DropMeter();
      UpdateStatus();
      return true;
    }
    // The channel count is 0 until a status line has named the probe. As this check precedes
    // ReadCycle, a probe named during this pass is announced in the next one, and a sample read
    // before that is shown but not recorded.
    if (!statusShown && meter->ChannelCount() != 0) {
      statusShown = true;
      UpdateStatus();
    }
    // Also fails when an attached meter stays silent. DeviceHandle then remains open, and the
    // meter object built in the next pass takes it over.
    if (!meter->ReadCycle()) {
      DropMeter();
      UpdateStatus();
      return true;
    }
    while (meter->HasPending()) {
      meter->PopSample(lastSample);
      ShowLiveValues();
      if (statusShown && recording.load()) AppendLastSample();
    }
    if (!meter->IsDisconnected()) meter->RequestNextReading();
    return true;
  }

  // Frees the meter and closes the device without asking whether it is still there.
  void ShutDown() {
    if (shutDown) return;
    shutDown = true;
    // The meter goes first, while the handle it may still query is open.
    DropMeter();
    // The exchange takes the handle and clears it in one step, so it cannot be closed twice.
    const FtHandle handle = DeviceHandle.exchange(0);
    if (handle != 0) context.driver.Close(handle);
  }
};

TRSth::TRSth(const AcquisitionContext& context, LiveView& view, bool startThread)
    : impl_(std::make_unique<Impl>(context, view)) {
  if (startThread) {
    // The raw pointer stays valid because the destructor joins the thread before impl_ is freed.
    impl_->thread.reset(QThread::create([impl = impl_.get()] {
      while (impl->RunPass()) {
      }
      // The device is closed on the thread that used it.
      impl->ShutDown();
    }));
    impl_->thread->start();
  }
}

TRSth::~TRSth() {
  RequestStop();
  Join();
  // Does nothing if the loop thread has already shut down; without a thread, this is where the
  // device is closed.
  impl_->ShutDown();
}

void TRSth::RequestStop() {
  // Set before the waits are cut short, so that a loop woken by them finds the request at its next
  // pass. Stopping the caller matters as much: a loop waiting for the main thread would never end
  // while that thread sits in Join.
  impl_->stopRequested.store(true);
  impl_->context.driver.CancelWaits();
  impl_->context.caller.Stop();
}

void TRSth::Join() {
  if (impl_->thread) impl_->thread->wait();
}

bool TRSth::RunPass() {
  return impl_->RunPass();
}

bool TRSth::IsOffline() const {
  return impl_->IsOffline();
}

std::string RangeLabelText(const std::string& rangeText) {
  // The cast is needed because isdigit is undefined for negative char values. Texts such as "auto"
  // and "DC" get no unit.
  const bool number = !rangeText.empty() && std::isdigit(static_cast<unsigned char>(rangeText[0]));
  return "range: " + rangeText + (number ? " mT" : "");
}

// A device is open but no connected meter object uses it: attached, yet silent.
bool TRSth::IsNotResponding() const {
  return DeviceHandle.load() != 0 && IsOffline();
}

int TRSth::GetChannelCount() const {
  std::lock_guard guard(impl_->lock);
  return impl_->meter ? impl_->meter->ChannelCount() : 0;
}

std::string TRSth::GetSerialText() const {
  std::lock_guard guard(impl_->lock);
  return impl_->meter ? impl_->meter->SerialText() : std::string();
}

std::string TRSth::GetRangeText() const {
  std::lock_guard guard(impl_->lock);
  return impl_->meter ? impl_->meter->RangeText() : std::string("DC");
}

bool TRSth::IsLowBattery() const {
  std::lock_guard guard(impl_->lock);
  return impl_->meter && impl_->meter->LowBattery();
}

bool TRSth::IsAcMode() const {
  std::lock_guard guard(impl_->lock);
  return impl_->meter && impl_->meter->AcMode();
}

MeterState TRSth::GetMeterState() const {
  std::lock_guard guard(impl_->lock);
  MeterState state;
  if (!impl_->meter || impl_->meter->IsDisconnected()) return state;
  state.offline = false;
  state.channels = impl_->meter->ChannelCount();
  state.range = impl_->meter->RangeText();
  state.ac = impl_->meter->AcMode();
  state.lowBattery = impl_->meter->LowBattery();
  return state;
}

std::uint64_t TRSth::MeterStateKey() const {
  std::lock_guard guard(impl_->lock);
  if (!impl_->meter || impl_->meter->IsDisconnected()) return 0;
  // Bit 0 is set for every connected meter, so 0 can only mean offline. Three channels, range code
  // 2, AC and a good battery give 1 + 6 + 512 + 65536 = 66055.
  const TInduvantix& m = *impl_->meter;
  // The range's text follows from its code (and the locale, which does not change).
  return 1u | static_cast<std::uint64_t>(m.ChannelCount()) << 1 |
         static_cast<std::uint64_t>(m.RangeCode()) << 8 |
         static_cast<std::uint64_t>(m.AcMode()) << 16 |
         static_cast<std::uint64_t>(m.LowBattery()) << 17;
}

std::string TRSth::GetValueText(int axis) const {
  // Held across both the check and the read, so the meter cannot be dropped in between. IsOffline
  // locks again, which the recursive mutex permits.
  std::lock_guard guard(impl_->lock);
  if (impl_->IsOffline()) return "OFF";
  return impl_->meter->ValueText(axis);
}

void TRSth::DefaultScale(double& yMin, double& yMax, int& scaleMode) const {
  std::lock_guard guard(impl_->lock);
  if (!impl_->meter) throw SilentAbort();
  impl_->meter->DefaultScale(yMin, yMax, scaleMode);
}

void TRSth::SetRecording(bool on) {
  // Turning on without a connected meter or a live record stores false. The view is asked
  // directly, so this belongs on the main thread.
  impl_->recording.store(on && !IsOffline() && impl_->view.HasLiveRecord());
}

bool TRSth::IsRecording() const {
  return impl_->recording.load();
}
