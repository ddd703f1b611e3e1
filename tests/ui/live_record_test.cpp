// CreateLiveRecord against a simulated meter behind the real acquisition thread, stepped by pass.
#include <gtest/gtest.h>

#include "acquisition/acquisition_thread.h"
#include "acquisition/ftdi_driver.h"
#include "acquisition/simulated_driver.h"
#include "core/silent_abort.h"
#include "records/datarec.h"
#include "support/inline_caller.h"
#include "support/null_live_view.h"
#include "support/virtual_clock.h"
#include "ui/live_record.h"

namespace {

// Members are destroyed in reverse order of declaration, so thread goes before context, driver and
// the clock, caller and view they were built from.
class CreateLiveTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override {
    thread.reset();
    ResetDeviceHandle();
  }

  void Start(const MeterSettings& settings, bool connect) {
    driver = std::make_unique<SimulatedDriver>(clock, settings, 50);
    context = std::make_unique<AcquisitionContext>(AcquisitionContext{*driver, clock, caller, {}});
    thread = std::make_unique<TRSth>(*context, view, false);
    // The meter gets at most six passes to report its channels. With connect false none is run. A
    // failed ASSERT here leaves only Start, so a test must check the channel count itself.
    for (int pass = 0; connect && pass < 6 && thread->GetChannelCount() == 0; ++pass) {
      ASSERT_TRUE(thread->RunPass());
    }
  }

  VirtualClock clock;
  InlineCaller caller;
  NullLiveView view;
  std::unique_ptr<SimulatedDriver> driver;
  std::unique_ptr<AcquisitionContext> context;
  std::unique_ptr<TRSth> thread;
};

TEST_F(CreateLiveTest, TakesChannelCountAndDefaultScaleOfTheMeter) {
  // Range code 2 without Ac gives mode 2 from -200 to 200, code 1 with Ac gives mode 4 from 0 to
  // 20, and code 0 gives mode 0 from 0 to 20.
  struct Case {
    int axes, rangeCode;
    bool ac;
    int mode;
    double yMin, yMax;
  } cases[] = {{3, 2, false, 2, -200, 200}, {1, 1, true, 4, 0, 20}, {3, 0, false, 0, 0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MeterSettings settings;
    settings.Axes = c.axes;
    settings.RangeCode = c.rangeCode;
    settings.Ac = c.ac;
    Start(settings, true);
    ASSERT_EQ(thread->GetChannelCount(), c.axes);
    auto rec = CreateLiveRecord(*thread);
    EXPECT_EQ(rec->ChannelCount(), c.axes);
    EXPECT_EQ(rec->ScaleMode(), c.mode);
    EXPECT_EQ(rec->YMin(), c.yMin);
    EXPECT_EQ(rec->YMax(), c.yMax);
    EXPECT_EQ(rec->Count(), 0);
    EXPECT_FALSE(rec->Modified());
    EXPECT_FALSE(rec->TakeRangeChanged());
    // Start replaces driver and context before thread, so the old thread must go first or it would
    // outlive them.
    thread.reset();
    ResetDeviceHandle();
  }
}

TEST_F(CreateLiveTest, WithoutMeterNoRecordIsMade) {
  Start(MeterSettings{}, false);
  EXPECT_THROW(CreateLiveRecord(*thread), SilentAbort);
}

}  // namespace
