/*
 * Checks how a TInduvantix opens, takes over, loses and leaves the device, mostly by comparing the
 * driver's call log with the expected sequence. The constructor opens the device or adopts the
 * handle already in DeviceHandle, waits for one line and sends a request; it throws SilentAbort
 * when a step fails. The destructor closes the handle only if the device no longer answers, so a
 * later object can carry on with it. The tests therefore feed the first line before calling Make.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "acquisition/meter_connection.h"
#include "core/silent_abort.h"
#include "scripted_driver.h"

namespace {

using Calls = std::vector<std::string>;

// The log of a fresh open, in call order. The numbers are the arguments in their order: word
// length, stop bits, parity; flow, xon, xoff; read and write timeout in ms.
const Calls FreshOpen = {"CountDevices",
                         "CreateDeviceInfoList",
                         "GetDeviceInfoList",
                         "Open Induvantix USB",
                         "Reset",
                         "SetDataCharacteristics 8 0 0",
                         "SetBaudRate 9600",
                         "SetFlowControl 0 17 19",
                         "SetTimeouts 3000 3000"};

// Takes a by value, so FreshOpen itself stays unchanged.
Calls Concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class MeterConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override { ResetDeviceHandle(); }

  std::unique_ptr<TInduvantix> Make() {
    return std::make_unique<TInduvantix>(driver, clock, lock, LocaleSeparators{});
  }

  VirtualClock clock;
  ScriptedDriver driver{clock};
  std::recursive_mutex lock;
};

TEST_F(MeterConnectionTest, FreshOpenConfiguresWaitsForFirstLineAndRequests) {
  driver.Feed("hello\r\n");
  auto meter = Make();
  EXPECT_EQ(driver.Calls, Concat(FreshOpen, {"Write T"}));
  EXPECT_EQ(driver.Reads, 7);
  // Reading the line costs no virtual time, so the 500 ms are the constructor's own wait after
  // opening.
  EXPECT_EQ(clock.ElapsedMs(), 500);
  EXPECT_FALSE(meter->IsDisconnected());
  EXPECT_EQ(meter->ChannelCount(), 0);
  EXPECT_FALSE(meter->HasPending());
}

TEST_F(MeterConnectionTest, NoUsableDeviceFailsAtOnceWithoutOpeningOrWaiting) {
  struct Case {
    const char* name;
    std::uint32_t devices;
    bool openSucceeds;
    Calls calls;
  };
  const Case cases[] = {
      {"no device", 0, true, {"CountDevices"}},
      {"open fails",
       1,
       false,
       {"CountDevices", "CreateDeviceInfoList", "GetDeviceInfoList", "Open Induvantix USB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver.Calls.clear();
    driver.Devices = c.devices;
    driver.OpenSucceeds = c.openSucceeds;
    EXPECT_THROW(Make(), SilentAbort);
    EXPECT_EQ(driver.Calls, c.calls);
    // Still 0: both failures come before the 500 ms wait.
    EXPECT_EQ(clock.ElapsedMs(), 0);
    EXPECT_EQ(DeviceHandle.load(), 0u);
  }
}

// The second object skips the whole setup and the 500 ms wait, which would only disturb a running
// meter's settings. It still checks the status and waits for a line before its request.
TEST_F(MeterConnectionTest, AttachedMeterIsLeftOpenAndTakenOverUnchanged) {
  driver.Feed("first\r\n");
  Make().reset();
  EXPECT_EQ(DeviceHandle.load(), ScriptedDriver::Handle);

  driver.Calls.clear();
  const auto elapsed = clock.ElapsedMs();
  driver.Feed("again\r\n");
  auto meter = Make();
  EXPECT_EQ(driver.Calls, (Calls{"GetStatus", "Write T"}));
  EXPECT_EQ(clock.ElapsedMs(), elapsed);
  EXPECT_FALSE(meter->IsDisconnected());
}

TEST_F(MeterConnectionTest, HandleOfAVanishedDeviceIsClosedAndTheDeviceOpenedAfresh) {
  driver.Feed("first\r\n");
  auto first = Make();
  // Makes the status query in the destructor fail, which is what leads to the close and to handle
  // 0.
  driver.Present = false;
  first.reset();
  EXPECT_EQ(DeviceHandle.load(), 0u);

  driver.Present = true;
  driver.Calls.clear();
  driver.Feed("again\r\n");
  auto meter = Make();
  EXPECT_EQ(driver.Calls, Concat(FreshOpen, {"Write T"}));
}

TEST_F(MeterConnectionTest, SilentMeterIsPurgedAndLeftOpen) {
  driver.FeedTimeout();
  EXPECT_THROW(Make(), SilentAbort);
  // Purged after the failed read, then the destructor's status query finds it still there.
  EXPECT_EQ(driver.Calls, Concat(FreshOpen, {"GetStatus", "Purge 1", "Purge 2", "GetStatus"}));
  EXPECT_EQ(DeviceHandle.load(), ScriptedDriver::Handle);
  // 500 ms after opening plus one read timeout of 3000 ms.
  EXPECT_EQ(clock.ElapsedMs(), 3500);
}

TEST_F(MeterConnectionTest, MeterGoneWhileWaitingForFirstLineIsClosed) {
  driver.Feed("par");
  driver.FeedUnplug();
  EXPECT_THROW(Make(), SilentAbort);
  EXPECT_EQ(driver.Calls.back(), "Close");
  EXPECT_EQ(DeviceHandle.load(), 0u);
}

// The 31 x fill a line without any line end. The constructor reads not one byte more, so the
// status line that follows reaches ReadCycle whole.
TEST_F(MeterConnectionTest, FirstLineEndsAfter31BytesAndTheRestStartsTheFirstCycle) {
  driver.Feed(std::string(31, 'x') + "4711A 00000111\r\n 1,25 mT\r\n");
  auto meter = Make();
  EXPECT_EQ(driver.Reads, 31);
  ASSERT_TRUE(meter->ReadCycle());
  ASSERT_TRUE(meter->HasPending());
  TSample sample;
  meter->PopSample(sample);
  EXPECT_DOUBLE_EQ(sample.Value[0], 1.25);
  EXPECT_EQ(meter->SerialText(), "4711A");
}

TEST_F(MeterConnectionTest, SendRequestWithoutDeviceCallsNoDriverFunction) {
  driver.Feed("hello\r\n");
  auto meter = Make();
  DeviceHandle.store(0);
  driver.Calls.clear();
  EXPECT_FALSE(meter->SendRequest());
  EXPECT_TRUE(driver.Calls.empty());
  EXPECT_TRUE(meter->IsDisconnected());
}

// Both objects go by the shared DeviceHandle. The failed read in second sets it to 0, and first
// reports the loss without any call of its own.
TEST_F(MeterConnectionTest, ClosingByOneObjectDisconnectsEveryObject) {
  driver.Feed("hello\r\n");
  auto first = Make();
  driver.Feed("hello\r\n");
  auto second = Make();  // takes over the open handle
  driver.FeedUnplug();
  EXPECT_FALSE(second->ReadCycle());
  EXPECT_TRUE(second->IsDisconnected());
  EXPECT_TRUE(first->IsDisconnected());
}

// The mode is the range code, plus 3 for AC, except that the automatic range gives 0 either way.
// "4711A 00010010" sets 9 and 12: code 2 plus 3 is mode 5, and its scale starts at 0 instead of
// -200.
TEST_F(MeterConnectionTest, DefaultScaleFollowsRangeAndMode) {
  struct Case {
    const char* status;
    int mode;
    double yMin, yMax;
  };
  // Status positions 9 (AC) and 11 to 13 (range); yMin/yMax stay at 7 for the automatic range.
  const Case cases[] = {
      {"4711A 00000111", 0, 7, 7},        {"4711A 00010111", 0, 7, 7},
      {"4711A 00000001", 1, -20, 20},     {"4711A 00000010", 2, -200, 200},
      {"4711A 00000100", 3, -2000, 2000}, {"4711A 00010001", 4, 0, 20},
      {"4711A 00010010", 5, 0, 200},      {"4711A 00010100", 6, 0, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ResetDeviceHandle();
    driver.Feed(std::string("hello\r\n") + c.status + "\r\n 1,00 mT\r\n");
    auto meter = Make();
    ASSERT_TRUE(meter->ReadCycle());
    // 7 is no limit of any range, so finding it afterwards shows that the limits were not written.
    double yMin = 7, yMax = 7;
    int mode = -1;
    meter->DefaultScale(yMin, yMax, mode);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(yMin, c.yMin);
    EXPECT_EQ(yMax, c.yMax);
  }
}

TEST_F(MeterConnectionTest, DefaultScaleWithDeviceClosedFails) {
  driver.Feed("hello\r\n");
  auto meter = Make();
  DeviceHandle.store(0);
  double yMin = 0, yMax = 0;
  int mode = 0;
  EXPECT_THROW(meter->DefaultScale(yMin, yMax, mode), SilentAbort);
}

}  // namespace
