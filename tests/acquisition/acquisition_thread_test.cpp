#include <gtest/gtest.h>

#include <algorithm>

#include "acquisition/acquisition_thread.h"
#include "acquisition/main_thread_caller.h"
#include "acquisition/silent_abort.h"
#include "acquisition/simulated_driver.h"
#include "acquisition/virtual_clock.h"
#include "fake_live_view.h"

namespace {

using Events = std::vector<std::string>;

class AcquisitionThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override {
    thread.reset();
    ResetDeviceHandle();
  }

  void Start(int axes, LocaleSeparators locale = {}) {
    MeterSettings settings;
    settings.Axes = axes;
    settings.Serial = "0815";
    settings.RangeCode = 2;
    driver = std::make_unique<SimulatedDriver>(clock, settings, 50);
    context =
        std::make_unique<AcquisitionContext>(AcquisitionContext{*driver, clock, caller, locale});
    thread = std::make_unique<TRSth>(*context, view, false);
  }

  // Runs passes until the meter has been connected and has reported its channel count.
  void Connect() {
    for (int pass = 0; pass < 5 && !(thread->GetChannelCount() != 0 && !thread->IsOffline());
         ++pass) {
      ASSERT_TRUE(thread->RunPass());
    }
    ASSERT_NE(thread->GetChannelCount(), 0);
    ASSERT_TRUE(thread->RunPass());  // shows the status once the channel count is known
    view.Take();
  }

  void SetFaults(void (*change)(SimulatedDriver::Faults&)) {
    auto faults = driver->GetFaults();
    change(faults);
    driver->SetFaults(faults);
  }

  VirtualClock clock;
  InlineCaller caller;
  FakeLiveView view;
  std::unique_ptr<SimulatedDriver> driver;
  std::unique_ptr<AcquisitionContext> context;
  std::unique_ptr<TRSth> thread;
};

TEST_F(AcquisitionThreadTest, WithoutMeterEveryPassRefreshesStatusAndRetriesAfter100ms) {
  Start(1);
  SetFaults([](auto& f) { f.Unplugged = true; });
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(thread->RunPass());
  EXPECT_EQ(view.Take(), (Events{"UpdateStatus", "UpdateStatus", "UpdateStatus"}));
  EXPECT_EQ(clock.ElapsedMs(), 300);
  EXPECT_TRUE(thread->IsOffline());
  EXPECT_FALSE(thread->IsNotResponding());
}

TEST_F(AcquisitionThreadTest, GettersWithoutMeter) {
  Start(3);
  EXPECT_TRUE(thread->IsOffline());
  EXPECT_EQ(thread->GetChannelCount(), 0);
  EXPECT_EQ(thread->GetSerialText(), "");
  EXPECT_EQ(thread->GetRangeText(), "DC");
  EXPECT_FALSE(thread->IsLowBattery());
  EXPECT_FALSE(thread->IsAcMode());
  EXPECT_EQ(thread->GetValueText(0), "OFF");
  double yMin = 0, yMax = 0;
  int mode = 0;
  EXPECT_THROW(thread->DefaultScale(yMin, yMax, mode), SilentAbort);
}

TEST_F(AcquisitionThreadTest, PassesConnectShowStatusOnceThenShowAndHandOverEachSample) {
  Start(1);
  view.LiveRecord = true;
  ASSERT_TRUE(thread->RunPass());  // connection attempt
  EXPECT_EQ(view.Take(), Events{"UpdateStatus"});
  EXPECT_FALSE(thread->IsOffline());
  EXPECT_EQ(thread->GetChannelCount(), 0);
  thread->SetRecording(true);
  ASSERT_TRUE(thread->IsRecording());

  // First cycle: the status line names the probe; the sample is shown but not handed over yet.
  ASSERT_TRUE(thread->RunPass());
  Events events = view.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].substr(0, 3), "ox=");
  events[0] = "ox";
  EXPECT_EQ(events, (Events{"ox", "dc=DC", "range=range: 199.9",
                            "bat=", "rec=" + std::to_string(TRSth::RecordingColour)}));
  EXPECT_EQ(thread->GetChannelCount(), 1);
  EXPECT_EQ(thread->GetSerialText(), "0815A");

  // Second cycle: status refreshed once, then the sample is shown before it is handed over.
  ASSERT_TRUE(thread->RunPass());
  events = view.Take();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), "UpdateStatus");
  EXPECT_EQ(events.back(), "append");
  EXPECT_EQ(std::count(events.begin(), events.end(), "UpdateStatus"), 1);
  EXPECT_EQ(view.Appended.size(), 1u);
  EXPECT_EQ(view.Appended[0].Value[1], 0);
  EXPECT_EQ(view.Appended[0].Value[2], 0);
  EXPECT_EQ(thread->GetValueText(0) + " ", events[1].substr(3));

  ASSERT_TRUE(thread->RunPass());
  events = view.Take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "UpdateStatus"), 0);
  EXPECT_EQ(view.Appended.size(), 2u);
  EXPECT_GT(view.Appended[1].DateTime, view.Appended[0].DateTime);
}

}  // namespace
