/*
 * Starts a real TRSth against a simulated meter, brings it into a chosen state, then destroys it
 * and checks that this took less than 500 ms. The driver, clock and caller reach the thread
 * through an AcquisitionContext, and the live view shows the tests how far acquisition has come.
 * Faults set on the driver while the thread runs steer it into the wait under test. DeviceHandle
 * is shared by the whole process, so it is reset around each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/qt_main_thread_caller.h"
#include "acquisition/simulated_driver.h"
#include "fake_live_view.h"
#include "support/inline_caller.h"

namespace {

using namespace std::chrono_literals;
using Faults = SimulatedDriver::Faults;

// The real thread on the system clock: stopping must end it within half a second, whatever it is
// waiting for.
class ThreadStopTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override { ResetDeviceHandle(); }

  // Destroys the thread and returns how long that took.
  static std::chrono::milliseconds TimeDestruction(std::unique_ptr<TRSth>& thread) {
    const auto start = std::chrono::steady_clock::now();
    thread.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }

  // Polls up to 500 times at 10 ms, so it gives up after about 5 s. The condition is evaluated
  // once more for the result and must therefore bear repeated calls.
  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
  }

  SystemClock clock;
  // Members are initialized in declaration order, so clock has to stay above driver, whose
  // initializer uses it.
  SimulatedDriver driver{clock, MeterSettings{}, 0, 3500};
  FakeLiveView view;
};

TEST_F(ThreadStopTest, StopEndsEveryWaitWithinHalfASecond) {
  struct Case {
    const char* name;
    Faults faults;  // switched on once the meter is reading, or from the start
    bool fromStart;
    std::chrono::milliseconds wait;  // before the stop request
  };
  const Case cases[] = {
      {"no meter: between attempts", Faults{.Unplugged = true}, true, 150ms},
      {"connection attempt: settling after open", Faults{.Silent = true}, true, 100ms},
      {"connection attempt: waiting for a first line", Faults{.Silent = true}, true, 800ms},
      {"read cycle: meter fell silent", Faults{.Silent = true}, false, 300ms},
      {"read cycle: answers without line feed", Faults{.NoLineFeed = true}, false, 300ms},
      {"read cycle: garbage", Faults{.Garbage = true}, false, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    SimulatedDriver meter(clock, MeterSettings{}, 0, 3500);
    InlineCaller caller;
    FakeLiveView liveView;
    liveView.LiveRecord = true;
    const AcquisitionContext context{meter, clock, caller, {}};
    // Set before the thread exists, so that even its first connection attempt meets the fault.
    if (c.fromStart) meter.SetFaults(c.faults);
    // Declared after the meter, caller and view, so the thread is destroyed before them even when
    // an ASSERT leaves the test early.
    auto thread = std::make_unique<TRSth>(context, liveView);
    if (!c.fromStart) {
      ASSERT_TRUE(WaitFor([&] { return liveView.CountOf("dc=DC") >= 2; }));
      meter.SetFaults(c.faults);
    }
    // The delay picks the phase that the stop interrupts: with a silent meter, 100 ms falls into
    // the settling time and 800 ms into the wait for a first line.
    std::this_thread::sleep_for(c.wait);
    EXPECT_LT(TimeDestruction(thread).count(), 500);
    // A quick stop is not enough: the device handle must be back at zero as well.
    EXPECT_EQ(DeviceHandle.load(), 0u);
  }
}

TEST_F(ThreadStopTest, EndlessStatusLinesDoNotBlockShutdown) {
  InlineCaller caller;
  const AcquisitionContext context{driver, clock, caller, {}};
  auto thread = std::make_unique<TRSth>(context, view);
  ASSERT_TRUE(WaitFor([&] { return view.CountOf("dc=DC") >= 1; }));
  std::string lines;
  // Each line is 16 bytes, so 320,000 bytes are queued and the thread still has input to read when
  // the stop comes.
  for (int i = 0; i < 20000; ++i) lines += "4711A 00000111\r\n";
  driver.SetFaults(Faults{.Silent = true});
  driver.InjectBytes(lines);
  std::this_thread::sleep_for(100ms);
  EXPECT_LT(TimeDestruction(thread).count(), 500);
}

TEST_F(ThreadStopTest, StopWhileWaitingForTheMainThreadDropsTheCall) {
  int argc = 1;
  char name[] = "thread_stop_test";
  char* argv[] = {name};
  QCoreApplication app(argc, argv);
  QtMainThreadCaller caller;
  driver.SetFaults(Faults{.Unplugged = true});
  const AcquisitionContext context{driver, clock, caller, {}};
  // The main thread never serves the call: the thread waits in its first status refresh.
  auto thread = std::make_unique<TRSth>(context, view);
  std::this_thread::sleep_for(100ms);
  EXPECT_LT(TimeDestruction(thread).count(), 500);
  // Gives a call that is still queued its chance to run, so the zero count below shows that it was
  // dropped and not just late.
  QCoreApplication::processEvents();
  EXPECT_EQ(view.CountOf("UpdateStatus"), 0u);
}

TEST_F(ThreadStopTest, GettersStayUsableWhileTheThreadReplacesItsMeter) {
  InlineCaller caller;
  const AcquisitionContext context{driver, clock, caller, {}};
  auto thread = std::make_unique<TRSth>(context, view);
  // Unplugging and plugging in again makes the thread free and make meter objects repeatedly.
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  bool plugged = true;
  while (std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 200; ++i) {
      thread->GetValueText(i % 3);
      thread->GetSerialText();
      thread->GetRangeText();
      thread->GetChannelCount();
      thread->IsNotResponding();
      thread->IsLowBattery();
      double yMin = 0, yMax = 0;
      int mode = 0;
      // An exception is an accepted answer while the meter is being replaced; the getters' results
      // are ignored because only surviving the concurrent calls matters.
      try {
        thread->DefaultScale(yMin, yMax, mode);
      } catch (const std::exception&) {
      }
    }
    plugged = !plugged;
    driver.SetFaults(Faults{.Unplugged = !plugged});
    // One unplugged and one plugged phase sleep 170 ms together, which allows about eight
    // replacements in the 1.5 s.
    std::this_thread::sleep_for(plugged ? 150ms : 20ms);
  }
  EXPECT_LT(TimeDestruction(thread).count(), 500);
}

}  // namespace
