/*
 * Steps the acquisition loop by calling RunPass from the tests, with a virtual clock, so that
 * waiting times can be compared exactly. Start builds a meter and thread, Connect runs passes
 * until the meter is known, SetFaults disturbs it, and the fake view holds what the window was
 * asked to do, in order. DeviceHandle is shared by the whole program and has to be reset between
 * meters. The view outlives a call of Start, so tests that loop over meters find the earlier
 * samples still in it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "acquisition/acquisition_thread.h"
#include "acquisition/driver_factory.h"
#include "acquisition/simulated_driver.h"
#include "core/silent_abort.h"
#include "fake_live_view.h"
#include "scripted_driver.h"
#include "support/inline_caller.h"
#include "support/virtual_clock.h"

namespace {

using Events = std::vector<std::string>;

class AcquisitionThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  // The thread goes before the reset, because destroying it closes the device it still has open.
  void TearDown() override {
    thread.reset();
    ResetDeviceHandle();
  }

  // Replaces the meter and everything built on it. The old thread goes first, while the driver and
  // caller it was given still exist.
  void Start(int axes, LocaleSeparators locale = {}) {
    thread.reset();
    MeterSettings settings;
    settings.Axes = axes;
    settings.Serial = "0815";
    settings.RangeCode = 2;
    driver = std::make_unique<SimulatedDriver>(clock, settings, 50);
    caller = std::make_unique<InlineCaller>();
    context =
        std::make_unique<AcquisitionContext>(AcquisitionContext{*driver, clock, *caller, locale});
    thread = std::make_unique<TRSth>(*context, view, false);
  }

  // Runs passes until the meter has been connected and has reported its channel count.
  void Connect() {
    // Both conditions are needed: after the connecting pass the meter is online, but its channel
    // count is still 0. Five passes are the limit, so a meter that never answers fails the next
    // check instead of looping for ever. A failed ASSERT returns only from Connect, not from the
    // test that called it.
    for (int pass = 0; pass < 5 && !(thread->GetChannelCount() != 0 && !thread->IsOffline());
         ++pass) {
      ASSERT_TRUE(thread->RunPass());
    }
    ASSERT_NE(thread->GetChannelCount(), 0);
    ASSERT_TRUE(thread->RunPass());  // shows the status once the channel count is known
    // Drops the events of connecting, so that a test sees only its own. Samples in Appended stay.
    view.Take();
  }

  // Changes a copy of the present faults, so those set earlier stay on. It takes a plain function
  // pointer, so the lambdas passed to it cannot capture anything.
  void SetFaults(void (*change)(SimulatedDriver::Faults&)) {
    auto faults = driver->GetFaults();
    change(faults);
    driver->SetFaults(faults);
  }

  // Members are destroyed in reverse order, so the thread, declared last, goes before all that it
  // uses.
  VirtualClock clock;
  std::unique_ptr<InlineCaller> caller;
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
  // Three passes without a meter, each with a wait of 100 ms.
  EXPECT_EQ(clock.ElapsedMs(), 300);
  EXPECT_TRUE(thread->IsOffline());
  // Not responding is kept for a device that is open but silent; an absent one is merely offline.
  EXPECT_FALSE(thread->IsNotResponding());
}

// No pass is run, so these are the answers before any contact with a meter.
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
  // Being online is enough to start recording; the channel count may still be 0.
  thread->SetRecording(true);
  ASSERT_TRUE(thread->IsRecording());

  // First cycle: the status line names the probe; the sample is shown but not handed over yet.
  ASSERT_TRUE(thread->RunPass());
  Events events = view.Take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].substr(0, 3), "ox=");
  // The reading itself is not fixed, so its text is cut away and the whole list can then be
  // compared at once.
  events[0] = "ox";
  EXPECT_EQ(events, (Events{"ox", "dc=DC", "range=range: 199.9 mT",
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
  // A one-axis probe leaves the other two values at 0.
  EXPECT_EQ(view.Appended[0].Value[1], 0);
  EXPECT_EQ(view.Appended[0].Value[2], 0);
  // The event after UpdateStatus is the first axis label: "ox=" is cut off, and the label has a
  // trailing blank that the getter's text lacks.
  EXPECT_EQ(thread->GetValueText(0) + " ", events[1].substr(3));

  ASSERT_TRUE(thread->RunPass());
  events = view.Take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "UpdateStatus"), 0);
  EXPECT_EQ(view.Appended.size(), 2u);
  EXPECT_GT(view.Appended[1].DateTime, view.Appended[0].DateTime);
}

TEST_F(AcquisitionThreadTest, RecordingNeedsAMeterAndALiveRecord) {
  Start(1);
  view.LiveRecord = true;
  thread->SetRecording(true);
  // A live record exists here, so the missing meter is the only reason for the refusal.
  EXPECT_FALSE(thread->IsRecording()) << "offline";
  Connect();
  view.LiveRecord = false;
  thread->SetRecording(true);
  EXPECT_FALSE(thread->IsRecording()) << "no live record";
  view.LiveRecord = true;
  thread->SetRecording(true);
  EXPECT_TRUE(thread->IsRecording());

  // Samples reach the live record only while it exists and recording is on.
  ASSERT_TRUE(thread->RunPass());
  EXPECT_EQ(view.CountOf("append"), 1u);
  // The two passes that follow each take away one condition, first the record and then the
  // recording, so the count has to stay at 1.
  view.LiveRecord = false;
  ASSERT_TRUE(thread->RunPass());
  EXPECT_EQ(view.CountOf("append"), 1u);
  thread->SetRecording(false);
  view.LiveRecord = true;
  ASSERT_TRUE(thread->RunPass());
  EXPECT_EQ(view.CountOf("append"), 1u);
  EXPECT_EQ(view.Events.back(), "rec=" + std::to_string(TRSth::IdleColour));
}

TEST_F(AcquisitionThreadTest, AxisLabelsFollowTheProbeKind) {
  for (const int axes : {1, 3}) {
    SCOPED_TRACE(axes);
    ResetDeviceHandle();
    // The view serves both rounds; events left from the first would be taken for labels of the
    // second.
    view.Events.clear();
    Start(axes);
    Connect();
    ASSERT_TRUE(thread->RunPass());
    const Events events = view.Take();
    // Compares only the start, such as "oy=", so the reading does not matter.
    const auto touches = [&](const std::string& label) {
      return std::any_of(events.begin(), events.end(),
                         [&](const std::string& e) { return e.rfind(label + "=", 0) == 0; });
    };
    EXPECT_TRUE(touches("ox"));
    EXPECT_EQ(touches("oy"), axes == 3);
    EXPECT_EQ(touches("oz"), axes == 3);
    EXPECT_EQ(thread->GetChannelCount(), axes);
    if (axes == 3) {
      EXPECT_NE(std::find(events.begin(), events.end(), "oy=" + thread->GetValueText(1) + " "),
                events.end());
    }
  }
}

TEST_F(AcquisitionThreadTest, UnpluggedMeterIsClosedAndReconnectionStartsAtOnce) {
  Start(1);
  Connect();
  SetFaults([](auto& f) { f.Unplugged = true; });
  const auto before = clock.ElapsedMs();
  ASSERT_TRUE(thread->RunPass());
  EXPECT_EQ(view.Take(), Events{"UpdateStatus"});
  EXPECT_TRUE(thread->IsOffline());
  EXPECT_FALSE(thread->IsNotResponding());
  EXPECT_EQ(DeviceHandle.load(), 0u);
  EXPECT_EQ(thread->GetValueText(0), "OFF");
  // The pass that finds the meter gone does not wait, so the next one can reconnect without delay.
  EXPECT_EQ(clock.ElapsedMs(), before);

  SetFaults([](auto& f) { f.Unplugged = false; });
  ASSERT_TRUE(thread->RunPass());
  EXPECT_FALSE(thread->IsOffline());
  // Unplugging closed the device, so coming back takes a second opening.
  EXPECT_EQ(driver->OpenCount(), 2);
}

TEST_F(AcquisitionThreadTest, SilentMeterIsNotRespondingAndTakenOverWhenItTalksAgain) {
  Start(1);
  Connect();
  SetFaults([](auto& f) { f.Silent = true; });
  auto before = clock.ElapsedMs();
  ASSERT_TRUE(thread->RunPass());
  // The meter is given up after 3000 ms without a line.
  EXPECT_EQ(clock.ElapsedMs() - before, 3000);
  EXPECT_EQ(view.Take(), Events{"UpdateStatus"});
  EXPECT_TRUE(thread->IsOffline());
  EXPECT_TRUE(thread->IsNotResponding());
  EXPECT_EQ(thread->GetValueText(0), "OFF");

  // Each attempt waits up to 3000 ms for a first line on the open device.
  before = clock.ElapsedMs();
  ASSERT_TRUE(thread->RunPass());
  // The wait of 3000 ms for a line and the 100 ms between attempts.
  EXPECT_EQ(clock.ElapsedMs() - before, 3100);
  EXPECT_TRUE(thread->IsNotResponding());

  SetFaults([](auto& f) { f.Silent = false; });
  view.Take();
  Connect();
  EXPECT_FALSE(thread->IsNotResponding());
  // The device stayed open all through the silence, so talking again needs no second opening.
  EXPECT_EQ(driver->OpenCount(), 1);
  view.LiveRecord = true;
  thread->SetRecording(true);
  ASSERT_TRUE(thread->RunPass());
  EXPECT_EQ(view.CountOf("append"), 1u);
}

// Each kind of bad input gets a fresh three-axis meter and 40 passes. Every pass has to return
// true, and readings must resume once the input is good again.
TEST_F(AcquisitionThreadTest, BadInputNeitherCrashesNorStopsTheThread) {
  struct Case {
    const char* name;
    void (*fault)(SimulatedDriver::Faults&);
  };
  const Case cases[] = {
      {"garbage", [](auto& f) { f.Garbage = true; }},
      {"lines without line feed", [](auto& f) { f.NoLineFeed = true; }},
      {"status lines only", [](auto& f) { f.StatusOnly = true; }},
      {"unreadable numbers", [](auto& f) { f.UnreadableNumbers = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    Start(3);
    Connect();
    view.LiveRecord = true;
    thread->SetRecording(true);
    SetFaults(c.fault);
    for (int pass = 0; pass < 40; ++pass) ASSERT_TRUE(thread->RunPass());
    for (const TSample& sample : view.Appended) {
      // A value is either a plausible reading or the marker 9999999 for a number that could not be
      // read. Samples of earlier cases are still in the list and are checked again.
      for (const double v : sample.Value) EXPECT_TRUE(std::abs(v) < 2000 || v == 9999999) << v;
    }
    // Once the fault clears, readings come through again.
    driver->SetFaults({});
    // Counted after the fault has ended, because the list already holds samples of this case and
    // of earlier ones.
    const auto appended = view.AppendedCount();
    for (int pass = 0; pass < 10; ++pass) ASSERT_TRUE(thread->RunPass());
    EXPECT_GT(view.AppendedCount(), appended);
  }
}

TEST_F(AcquisitionThreadTest, UnreadableNumbersReachTheRecordAsTheMarkerValue) {
  Start(1);
  Connect();
  view.LiveRecord = true;
  thread->SetRecording(true);
  SetFaults([](auto& f) { f.UnreadableNumbers = true; });
  ASSERT_TRUE(thread->RunPass());
  ASSERT_EQ(view.Appended.size(), 1u);
  EXPECT_EQ(view.Appended[0].Value[0], 9999999);
  // The panel shows the text as it came, while the record gets the marker. The first character is
  // left out of the comparison.
  EXPECT_EQ(thread->GetValueText(0).substr(1), "1.2,3 mT");
}

TEST_F(AcquisitionThreadTest, AnswersWithSeveralReadingsDoNotMultiplyTheRequests) {
  // A meter that answers each request with three readings and sends an unasked status line now
  // and then. Each answer is used up before the next request goes out, so the input never holds
  // more than one answer.
  ScriptedDriver meter(clock);
  int answers = 0;
  meter.OnRequest = [&] {
    std::string answer;
    for (int reading = 0; reading < 3; ++reading) answer += "0815A 00000111\r\n+1,00 mT\r\n";
    // Every fourth answer carries one status line more, which has no reading after it.
    if (++answers % 4 == 0) answer += "0815A 00000111\r\n";
    return answer;
  };
  // A line already waiting lets the first pass connect before any request is made.
  meter.Feed("0815A 00000111\r\n");
  InlineCaller inlineCaller;
  view.LiveRecord = true;
  TRSth scripted(AcquisitionContext{meter, clock, inlineCaller, {}}, view, false);
  ASSERT_TRUE(scripted.RunPass());
  ASSERT_FALSE(scripted.IsOffline());
  std::uint32_t rx = 0, tx = 0, events = 0;
  std::uint32_t mostWaiting = 0;
  for (int pass = 0; pass < 60; ++pass) {
    ASSERT_TRUE(scripted.RunPass());
    meter.GetStatus(ScriptedDriver::Handle, rx, tx, events);
    // Looked at after every pass, so input piling up at any point shows, not only what is left at
    // the end.
    mostWaiting = std::max(mostWaiting, rx);
  }
  EXPECT_FALSE(scripted.IsOffline());
  const auto requests = std::count(meter.Calls.begin(), meter.Calls.end(), "Write T");
  // 60 passes read 60 readings: 20 answers, asked for by the first request and 19 (or 20) more.
  EXPECT_GE(requests, 20);
  EXPECT_LE(requests, 21);
  // A status line has 16 bytes and a reading 10, line ends included, so the longest answer is 3 *
  // 26 + 16 = 94 bytes.
  EXPECT_LE(mostWaiting, 3u * 26 + 16);
}

TEST_F(AcquisitionThreadTest, DestroyingClosesTheDeviceAndDropsCallsToTheWindow) {
  Start(1);
  Connect();
  ASSERT_NE(DeviceHandle.load(), 0u);
  // After the request a pass returns false, which is what ends a loop of passes.
  thread->RequestStop();
  EXPECT_FALSE(thread->RunPass());
  thread.reset();
  EXPECT_EQ(DeviceHandle.load(), 0u);
  // The caller outlives the thread here and refuses work once the thread is gone.
  EXPECT_FALSE(caller->RunSync([] {}));
}

TEST_F(AcquisitionThreadTest, DemoMeterPacesItsReadingsLikeARealMeter) {
  for (const int axes : {1, 3}) {
    SCOPED_TRACE(axes);
    ResetDeviceHandle();
    auto demo = CreateDriver(axes, "", clock);
    InlineCaller demoCaller;
    TRSth demoThread(AcquisitionContext{*demo, clock, demoCaller, {}}, view, false);
    while (demoThread.GetChannelCount() == 0) ASSERT_TRUE(demoThread.RunPass());
    EXPECT_EQ(demoThread.GetChannelCount(), axes);
    // Taken once the meter is known, so the time for connecting does not count.
    const auto start = clock.ElapsedMs();
    constexpr int Readings = 20;
    for (int pass = 0; pass < Readings; ++pass) ASSERT_TRUE(demoThread.RunPass());
    // 20 passes in 4000 ms make 5 readings a second; the limits below allow from 2000 to 10000 ms.
    const double perSecond = Readings * 1000.0 / static_cast<double>(clock.ElapsedMs() - start);
    EXPECT_GE(perSecond, 2.0);
    EXPECT_LE(perSecond, 10.0);
  }
}

}  // namespace
