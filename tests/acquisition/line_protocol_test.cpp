/*
 * Plays scripted byte transcripts to a TInduvantix and checks what ReadCycle makes of them:
 * display texts, status fields, queued samples and time taken. A meter must be connected first,
 * and its constructor takes one line of its own before the lines under test. Time is virtual:
 * scripted bytes cost none, and only pauses, timeouts and the wait on opening move the clock, so
 * durations are compared exactly. The device handle is shared by all meters, so it is reset around
 * each test and before each case of a loop.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "acquisition/meter_connection.h"
#include "scripted_driver.h"

namespace {

// Expected Value[0], Value[1] and Value[2]. A one-axis reading has 0 for y and z, whereas a silent
// axis of a three-axis reading has 9999999.
struct Reading {
  double x, y, z;
};

// One read cycle over a byte transcript, right after connecting.
struct CycleCase {
  const char* name;
  char decimal;
  std::string transcript;
  std::optional<Reading> sample;  // nothing queued when empty
  std::string texts[3];           // display texts after the cycle
  // Stays 0 until a status line names a known probe kind: A or T in either case gives 1, and 3
  // gives 3.
  int channels;
};

class LineProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override { ResetDeviceHandle(); }

  // Returns a connected meter and an empty call log. The line must be fed before construction,
  // because the constructor throws when none comes. It has also sent the first request by then, so
  // a test can call ReadCycle at once.
  std::unique_ptr<TInduvantix> Connect(char decimal = '.') {
    driver.Feed("hello\r\n");
    auto meter = std::make_unique<TInduvantix>(driver, clock, lock, LocaleSeparators{decimal, ':'});
    driver.Calls.clear();
    return meter;
  }

  VirtualClock clock;
  ScriptedDriver driver{clock};
  std::recursive_mutex lock;
};

// Each transcript is used up by its one cycle, so nothing spills into the next case through the
// shared driver. Two cases rest on the limit of 31 bytes a line: 14 status characters and 17 x
// fill one line, so the blank after them starts the value line; 5 + 22 + 4 characters fill a value
// line, whose last two, zz, are dropped.
TEST_F(LineProtocolTest, ReadCycleOverTranscripts) {
  // In the texts the first comma becomes the locale separator: with '.', "+1,2,3 mT" shows as
  // "+1.2,3 mT", and the comma left over makes the number unreadable. The axis letter is cut off,
  // but a blank in place of the sign stays, as in " 12.34 mT".
  const CycleCase cases[] = {
      {"one axis, blank sign",
       '.',
       "0815A 00000111\r\n 12,34 mT\r\n",
       Reading{12.34, 0, 0},
       {" 12.34 mT", "", ""},
       1},
      {"one axis, plus, comma locale",
       ',',
       "0815a 00000111\r\n+1,5 mT\r\n",
       Reading{1.5, 0, 0},
       {"+1,5 mT", "", ""},
       1},
      {"one axis, minus",
       '.',
       "0815T 00000111\r\n-0,07mT\r\n",
       Reading{-0.07, 0, 0},
       {"-0.07mT", "", ""},
       1},
      {"one axis, X letter and exponent",
       '.',
       "0815t 00000111\r\nX+1,5E2 mT\r\n",
       Reading{150, 0, 0},
       {"+1.5E2 mT", "", ""},
       1},
      {"three axes",
       '.',
       "08153 00000111\r\nX+1,00 mT\r\nY-2,50 mT\r\nZ 3,25 mT\r\n",
       Reading{1, -2.5, 3.25},
       {"+1.00 mT", "-2.50 mT", " 3.25 mT"},
       3},
      {"three axes, comma locale",
       ',',
       "08153 00000111\r\nX+1,00 mT\r\nY-2,50 mT\r\nZ 3,25 mT\r\n",
       Reading{1, -2.5, 3.25},
       {"+1,00 mT", "-2,50 mT", " 3,25 mT"},
       3},
      {"value line before any status line", '.', " 1,00 mT\r\n", std::nullopt, {"", "", ""}, 0},
      {"two commas",
       '.',
       "0815A 00000111\r\n+1,2,3 mT\r\n",
       Reading{9999999, 0, 0},
       {"+1.2,3 mT", "", ""},
       1},
      {"two commas, comma locale",
       ',',
       "0815A 00000111\r\n+1,2,3 mT\r\n",
       Reading{9999999, 0, 0},
       {"+1,2,3 mT", "", ""},
       1},
      {"dot does not read in a comma locale",
       ',',
       "0815A 00000111\r\n+1.5 mT\r\n",
       Reading{9999999, 0, 0},
       {"+1.5 mT", "", ""},
       1},
      {"unreadable number",
       '.',
       "0815A 00000111\r\n+abc mT\r\n",
       Reading{9999999, 0, 0},
       {"+abc mT", "", ""},
       1},
      {"Z line without an X value queues nothing",
       '.',
       "08153 00000111\r\nZ+1,00 mT\r\n",
       std::nullopt,
       {"", "", ""},
       3},
      // An axis that sent no value line is unreadable, never 0 mT.
      {"three axes without Y",
       '.',
       "08153 00000111\r\nX+1,00 mT\r\nZ+3,00 mT\r\n",
       Reading{1, 9999999, 3},
       {"+1.00 mT", "", "+3.00 mT"},
       3},
      {"three axes, Y before X",
       '.',
       "08153 00000111\r\nY+2,00 mT\r\nX+1,00 mT\r\nZ+3,00 mT\r\n",
       Reading{1, 2, 3},
       {"+1.00 mT", "+2.00 mT", "+3.00 mT"},
       3},
      {"three axes, only Z after X",
       '.',
       "08153 00000111\r\nX-1,00 mT\r\nZ\r\n",
       Reading{-1, 9999999, 9999999},
       {"-1.00 mT", "", ""},
       3},
      {"unknown probe kind keeps the channel count",
       '.',
       "0815Q 00000111\r\n 1,00 mT\r\n",
       std::nullopt,
       {"", "", ""},
       0},
      {"status line ended by 31 bytes, next bytes start a new line",
       '.',
       "0815A 00000111" + std::string(17, 'x') + " 2,00 mT\r\n",
       Reading{2, 0, 0},
       {" 2.00 mT", "", ""},
       1},
      {"31-byte value line keeps its first 29 characters",
       '.',
       "0815A 00000111\r\n+1,50" + std::string(22, ' ') + "mTzz",
       Reading{1.5, 0, 0},
       {"+1.50" + std::string(22, ' ') + "mT", "", ""},
       1},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A destroyed meter leaves its handle open, so without this reset Connect would take over the
    // device instead of opening it.
    ResetDeviceHandle();
    auto meter = Connect(c.decimal);
    // Taken after connecting, because a fresh open waits 500 ms. The transcript holds no pauses,
    // so the cycle takes no virtual time and DateTime must equal this value exactly.
    const double start = clock.Now();
    driver.Feed(c.transcript);
    // True does not imply a sample: a value line without a known probe kind, or a Z line without
    // X, ends the cycle with nothing queued.
    EXPECT_TRUE(meter->ReadCycle());
    EXPECT_EQ(meter->ChannelCount(), c.channels);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(meter->ValueText(axis), c.texts[axis]);
    ASSERT_EQ(meter->HasPending(), c.sample.has_value());
    if (!c.sample) continue;
    TSample sample;
    meter->PopSample(sample);
    EXPECT_FALSE(meter->HasPending());
    EXPECT_DOUBLE_EQ(sample.Value[0], c.sample->x);
    EXPECT_DOUBLE_EQ(sample.Value[1], c.sample->y);
    EXPECT_DOUBLE_EQ(sample.Value[2], c.sample->z);
    EXPECT_EQ(sample.DateTime, start);
  }
}

// Blanks may stand before the sign but not after it, so "+ 1,5 mT" is unreadable. So are a
// dangling exponent, a trailing letter, nan and 1e999, which overflows a double; none of them is
// read in part or passed on as infinity.
TEST_F(LineProtocolTest, NumbersReadWithTheLocaleSeparator) {
  struct Case {
    const char* line;
    char decimal;
    double value;
  };
  constexpr double Unreadable = TInduvantix::UnreadableValue;
  const Case cases[] = {
      {"+1,5 mT", '.', 1.5},
      {"+1,5 mT", ',', 1.5},
      {"  -0,25   mT", '.', -0.25},
      {" 1,5E-1 mT", '.', 0.15},
      {"+1,5e+2mT", ',', 150},
      {"+,5 mT", '.', 0.5},
      {"+12 mT", '.', 12},
      {"+ 1,5 mT", '.', Unreadable},
      {"+1,5e mT", '.', Unreadable},
      {"+ mT", '.', Unreadable},
      {"+1,5x mT", '.', Unreadable},
      {"+1e999 mT", '.', Unreadable},
      {"-nan mT", '.', Unreadable},
      {"", '.', Unreadable},
      // The last two characters are the unit and are never read, even when they could start an
      // exponent.
      {"+1,5E?", '.', 1.5},
      {"+7e-", ',', 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetDeviceHandle();
    auto meter = Connect(c.decimal);
    // The number under test is the Y value of a three-axis reading.
    driver.Feed(std::string("08153 00000111\r\nX+0,0 mT\r\nY") + c.line + "\r\nZ+0,0 mT\r\n");
    // Z ends the reading and X is valid, so a sample is queued even when Y cannot be read.
    ASSERT_TRUE(meter->ReadCycle());
    ASSERT_TRUE(meter->HasPending());
    TSample sample;
    meter->PopSample(sample);
    EXPECT_DOUBLE_EQ(sample.Value[1], c.value);
  }
}

// Counted from 0, characters 0 to 4 are the serial text, 7 is the battery flag, 9 the AC flag, and
// 11, 12 and 13 stand for 1999, 199.9 and 19.99 mT. "0815A 00000110" sets 11 and 12 and gives
// 199.9, code 2. All three set mean automatic, code 0; none set leaves the range as it was.
TEST_F(LineProtocolTest, StatusLineFields) {
  struct Case {
    const char* name;
    char decimal;
    std::vector<std::string> lines;  // status lines, in order, before one value line
    std::string serial;
    bool lowBattery, ac;
    std::string rangeText;
    int rangeCode;
  };
  const Case cases[] = {
      {"automatic range", '.', {"0815A 00000111"}, "0815A", false, false, "auto", 0},
      {"1999 mT", '.', {"0815A 00000100"}, "0815A", false, false, "1999", 3},
      {"199.9 mT", ',', {"0815A 00000010"}, "0815A", false, false, "199,9", 2},
      {"19.99 mT", '.', {"0815A 00000001"}, "0815A", false, false, "19.99", 1},
      {"11 and 12 set: the later wins", '.', {"0815A 00000110"}, "0815A", false, false, "199.9", 2},
      {"no range keeps the earlier one",
       '.',
       {"0815A 00000001", "0815A 00000000"},
       "0815A",
       false,
       false,
       "19.99",
       1},
      {"battery and AC", '.', {"0815A 01010111"}, "0815A", true, true, "auto", 0},
      {"only '1' counts as set", '.', {"0815A 02020111"}, "0815A", false, false, "auto", 0},
      // Positions missing from a short line are absent, not left over from the longer line before.
      {"short line after a full one",
       '.',
       {"0815A 01010001", "47"},
       "47",
       false,
       false,
       "19.99",
       1},
      {"empty line", '.', {"0815A 01010111", ""}, "", false, false, "auto", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    auto meter = Connect(c.decimal);
    for (const auto& line : c.lines) driver.Feed(line + "\r\n");
    driver.Feed(" 1,00 mT\r\n");
    ASSERT_TRUE(meter->ReadCycle());
    // The short and the empty line have no probe letter at character 4, so the count set by the
    // full line before them stays.
    EXPECT_EQ(meter->ChannelCount(), 1);
    EXPECT_EQ(meter->SerialText(), c.serial);
    EXPECT_EQ(meter->LowBattery(), c.lowBattery);
    EXPECT_EQ(meter->AcMode(), c.ac);
    EXPECT_EQ(meter->RangeText(), c.rangeText);
    EXPECT_EQ(meter->RangeCode(), c.rangeCode);
  }
}

// After a failed read the cycle asks for the device status. If that fails too, the handle is
// closed; if the device answers, it is purged and stays open.
TEST_F(LineProtocolTest, FailedReadEndsCycleClosingOnlyAVanishedDevice) {
  struct Case {
    const char* name;
    bool unplug;
    std::vector<std::string> tail;  // driver calls after the failed read
    bool disconnected;
  };
  const Case cases[] = {
      {"unplugged", true, {"GetStatus", "Close"}, true},
      {"silent", false, {"GetStatus", "Purge 1", "Purge 2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    // The unplugged case leaves the shared driver without a device, and the next Connect would
    // throw.
    driver.Present = true;
    auto meter = Connect();
    // A complete first reading sets the texts the failed cycle must not change.
    driver.Feed("0815A 01000001\r\n 1,00 mT\r\n");
    ASSERT_TRUE(meter->ReadCycle());
    TSample sample;
    // Empties the queue, so HasPending below can only report a sample from the failed cycle.
    meter->PopSample(sample);
    driver.Calls.clear();
    driver.Feed("0815A 00000100\r\n 2,0");
    if (c.unplug)
      driver.FeedUnplug();
    else
      driver.FeedTimeout();
    EXPECT_FALSE(meter->ReadCycle());
    EXPECT_EQ(driver.Calls, c.tail);
    EXPECT_EQ(meter->IsDisconnected(), c.disconnected);
    EXPECT_FALSE(meter->HasPending());
    EXPECT_EQ(meter->ValueText(0), " 1.00 mT");
    // Status fields from the lines of the failed cycle stay set.
    EXPECT_EQ(meter->RangeCode(), 3);
    EXPECT_FALSE(meter->LowBattery());
  }
}

TEST_F(LineProtocolTest, ReadCycleWithoutDeviceReturnsFalseWithoutDriverCalls) {
  auto meter = Connect();
  DeviceHandle.store(0);
  EXPECT_FALSE(meter->ReadCycle());
  EXPECT_TRUE(driver.Calls.empty());
  EXPECT_EQ(driver.Reads, 7);  // only the first line
}

// The 50 lines arrive without delay and none ends the cycle. The script is then empty, which acts
// as one timeout of 3000 ms, the whole time measured.
TEST_F(LineProtocolTest, StatusLinesOnlyKeepReadingUntilTheTimeout) {
  auto meter = Connect();
  for (int i = 0; i < 50; ++i) driver.Feed("0815A 00000111\r\n");
  const auto before = clock.ElapsedMs();
  EXPECT_FALSE(meter->ReadCycle());
  EXPECT_EQ(clock.ElapsedMs() - before, 3000);
  EXPECT_FALSE(meter->HasPending());
}

// The limit counts from the request, not from the last byte; otherwise a status line every second
// would keep renewing the wait. With Z lost, status lines come at 1000, 2000 and 3000 ms and the
// cycle gives up at 3000.
TEST_F(LineProtocolTest, ReadingIsDueThreeSecondsAfterItsRequestWhateverStatusLinesCome) {
  // A three-axis meter loses a value line, or is slow, while it sends a status line every second.
  struct Case {
    const char* name;
    std::string lateLines;  // 2.5 s after the request
    bool completes;
    std::int64_t endsAfterMs;  // from the request
  };
  const Case cases[] = {
      {"Z line lost", "", false, 3000},
      {"Y and Z late", "Y+2,00 mT\r\nZ+3,00 mT\r\n", true, 2500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    // Each case has its own driver, because eight seconds are scripted and the unread rest would
    // spill into the next case. It is declared before the meter, whose destructor still queries
    // it.
    ScriptedDriver meterDriver(clock);
    meterDriver.Feed("hello\r\n");
    auto meter =
        std::make_unique<TInduvantix>(meterDriver, clock, lock, LocaleSeparators{'.', ':'});
    meterDriver.Calls.clear();
    const auto requested = clock.ElapsedMs();
    meterDriver.Feed("08153 00000111\r\nX+1,00 mT\r\n");
    if (c.lateLines.empty()) meterDriver.Feed("Y+2,00 mT\r\n");
    for (int second = 1; second <= 8; ++second) {
      meterDriver.FeedPause(1000);
      meterDriver.Feed("08153 00000111\r\n");
      if (second == 2 && !c.lateLines.empty()) {
        meterDriver.FeedPause(500);
        meterDriver.Feed(c.lateLines);
      }
    }
    EXPECT_EQ(meter->ReadCycle(), c.completes);
    EXPECT_EQ(clock.ElapsedMs() - requested, c.endsAfterMs);
    EXPECT_EQ(meter->HasPending(), c.completes);
    EXPECT_FALSE(meter->IsDisconnected());
    if (!c.completes) {
      EXPECT_EQ(meterDriver.Calls, (std::vector<std::string>{"GetStatus", "Purge 1", "Purge 2"}));
    }
  }
}

// Every request answered with a reading whose X value is its number.
void AnswerWithCounter(ScriptedDriver& driver, int& counter) {
  // Holds counter by reference, so the variable must outlive the last request. Installed before
  // connecting, it already answers the constructor's request, with reading 0.
  driver.OnRequest = [&counter] {
    return "0815A 00000111\r\n+" + std::to_string(counter++) + ",0 mT\r\n";
  };
}

// Five rounds more than there are slots force the queue to wrap, while popping in each round keeps
// it from filling.
TEST_F(LineProtocolTest, QueueHandsOutEverySampleOnceAcrossTheWrap) {
  int counter = 0;
  AnswerWithCounter(driver, counter);
  auto meter = Connect();
  const int total = TInduvantix::QueueSlots + 5;
  for (int i = 0; i < total; ++i) {
    ASSERT_TRUE(meter->ReadCycle());
    ASSERT_TRUE(meter->HasPending());
    TSample sample;
    meter->PopSample(sample);
    ASSERT_EQ(sample.Value[0], i);
    ASSERT_FALSE(meter->HasPending());
    meter->SendRequest();
  }
}

// Pushes two samples more than fit. If MaxPending were 10, readings 0 to 11 would leave 0 to 8 and
// then 11: 10 replaces 9, and 11 replaces 10. Older samples are never given up for newer ones.
TEST_F(LineProtocolTest, FullQueueKeepsOneSlotFreeAndReplacesTheNewest) {
  int counter = 0;
  AnswerWithCounter(driver, counter);
  auto meter = Connect();
  const int pushed = TInduvantix::MaxPending + 2;
  for (int i = 0; i < pushed; ++i) {
    // Succeeds on a full queue too; the loss shows only in the values popped later.
    ASSERT_TRUE(meter->ReadCycle());
    meter->SendRequest();
  }
  std::vector<double> values;
  while (meter->HasPending()) {
    TSample sample;
    meter->PopSample(sample);
    values.push_back(sample.Value[0]);
  }
  ASSERT_EQ(values.size(), static_cast<std::size_t>(TInduvantix::MaxPending));
  for (int i = 0; i < TInduvantix::MaxPending - 1; ++i) ASSERT_EQ(values[i], i);
  EXPECT_EQ(values.back(), pushed - 1);
  EXPECT_EQ(meter->ValueText(0), "+" + std::to_string(pushed - 1) + ".0 mT");
}

}  // namespace
