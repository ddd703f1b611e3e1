/*
 * Runs the acquisition thread in real time against a simulated meter and checks what reaches the
 * view and which state the thread reports. Start builds the simulator, the driver, the context and
 * the thread in that order, each needing the one before. Options or later commands then make the
 * simulator lose lines, fall silent or hang up while the thread runs. The tests wait by polling,
 * and ReceiveSamples also switches recording on, without which they would not count on samples
 * arriving. The wrapping driver passes each call on and keeps two counters on the way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/serial_port_driver.h"
#include "fake_live_view.h"
#include "meter_sim_process.h"
#include "support/inline_caller.h"

namespace {

using namespace std::chrono_literals;

// The serial-port driver with a count of the requests written and of the most input that the
// driver held at the end of any read.
class WatchedSerialPortDriver final : public FtdiDriver {
 public:
  explicit WatchedSerialPortDriver(const std::string& path) : port_(path) {}

  // Both counters are written on the acquisition thread while the test's thread may read them,
  // hence atomic.
  std::atomic<int> Requests{0};
  std::atomic<std::uint32_t> MostWaiting{0};

  FtStatus CountDevices(std::uint32_t& count) override { return port_.CountDevices(count); }
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override {
    return port_.CreateDeviceInfoList(count);
  }
  FtStatus GetDeviceInfoList(std::uint32_t& count) override {
    return port_.GetDeviceInfoList(count);
  }
  FtStatus OpenByDescription(const char* description, FtHandle& handle) override {
    return port_.OpenByDescription(description, handle);
  }
  FtStatus ResetDevice(FtHandle handle) override { return port_.ResetDevice(handle); }
  FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                  std::uint8_t parity) override {
    return port_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FtStatus SetBaudRate(FtHandle handle, std::uint32_t baud) override {
    return port_.SetBaudRate(handle, baud);
  }
  FtStatus SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                          std::uint8_t xoff) override {
    return port_.SetFlowControl(handle, flow, xon, xoff);
  }
  FtStatus SetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override {
    return port_.SetTimeouts(handle, readMs, writeMs);
  }
  // Asks for the queue length after each successful read, when the driver has just taken in what
  // it wanted. The result of that extra query is kept apart, so the caller gets the status of the
  // read itself.
  FtStatus Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) override {
    const FtStatus status = port_.Read(handle, byte, received);
    std::uint32_t rx = 0, tx = 0, events = 0;
    if (status == FtOk && port_.GetStatus(handle, rx, tx, events) == FtOk) {
      // Load and store are two steps, not one atomic update, so this holds only while a single
      // thread does the reading.
      MostWaiting.store(std::max(MostWaiting.load(), rx));
    }
    return status;
  }
  FtStatus Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) override {
    // Counted before the call, so a write that fails counts as well. Each call carries one byte,
    // which makes this a count of request bytes.
    ++Requests;
    return port_.Write(handle, byte, written);
  }
  FtStatus GetStatus(FtHandle handle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                     std::uint32_t& events) override {
    return port_.GetStatus(handle, rxQueue, txQueue, events);
  }
  FtStatus Purge(FtHandle handle, std::uint32_t mask) override { return port_.Purge(handle, mask); }
  FtStatus Close(FtHandle handle) override { return port_.Close(handle); }

 private:
  SerialPortDriver port_;
};

// The acquisition thread over the real serial-port driver against meter-sim on a pseudo-terminal.
class SerialEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override {
    // Ended before the handle is reset, since the running thread may be using it.
    thread.reset();
    ResetDeviceHandle();
  }

  void Start(const std::vector<std::string>& options, LocaleSeparators locale = {}) {
    // A test may call Start again. The old thread refers to the driver and the context that are
    // replaced below, so it has to be gone first.
    thread.reset();
    sim = std::make_unique<MeterSimProcess>(options);
    ASSERT_FALSE(sim->PortPath().empty());
    // A new driver for each start, so its counters begin at zero.
    driver = std::make_unique<WatchedSerialPortDriver>(sim->PortPath());
    caller = std::make_unique<InlineCaller>();
    context =
        std::make_unique<AcquisitionContext>(AcquisitionContext{*driver, clock, *caller, locale});
    // Set before the thread exists, so nothing reads it while it is written.
    view.LiveRecord = true;
    thread = std::make_unique<TRSth>(*context, view);
  }

  // Checks at least once even with a limit of zero, and once more after the deadline, so a change
  // during the last sleep is not missed.
  static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    return condition();
  }

  // Switches recording on as soon as the meter is online and waits for n more samples.
  bool ReceiveSamples(std::size_t n) {
    // Counts from the moment of the call: with 3 samples already there and n = 3 the target is 6,
    // and earlier samples cannot satisfy the wait.
    const std::size_t target = view.AppendedCount() + n;
    return WaitFor(
        [&] {
          // Repeated on each poll until it takes, as the meter may not be online yet at the first
          // one.
          if (!thread->IsRecording()) thread->SetRecording(true);
          return view.AppendedCount() >= target;
        },
        8s);
  }

  SystemClock clock;
  std::unique_ptr<InlineCaller> caller;
  FakeLiveView view;
  std::unique_ptr<MeterSimProcess> sim;
  std::unique_ptr<WatchedSerialPortDriver> driver;
  std::unique_ptr<AcquisitionContext> context;
  std::unique_ptr<TRSth> thread;
};

TEST_F(SerialEndToEndTest, OneAndThreeAxisMetersDeliverSamples) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    char decimal;
    int channels;
    std::string range;
  };
  // The second case turns on the AC and low-battery flags that the first leaves off, so the checks
  // below can derive them from the channel count.
  const Case cases[] = {
      {"one axis",
       {"--axes", "1", "--range", "20", "--delay", "10", "--idle-ms", "300"},
       ',',
       1,
       "19,99"},
      {"three axes",
       {"--axes", "3", "--range", "200", "--ac", "--lowbat", "--delay", "10", "--idle-ms", "300"},
       '.',
       3,
       "199.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's thread could still append while the list is cleared, so it ends first.
    thread.reset();
    ResetDeviceHandle();
    view.Appended.clear();
    Start(c.options, LocaleSeparators{c.decimal, ':'});
    ASSERT_TRUE(ReceiveSamples(5));
    EXPECT_EQ(thread->GetChannelCount(), c.channels);
    EXPECT_EQ(thread->GetRangeText(), c.range);
    EXPECT_EQ(thread->GetSerialText(), c.channels == 3 ? "47113" : "4711A");
    EXPECT_EQ(thread->IsAcMode(), c.channels == 3);
    EXPECT_EQ(thread->IsLowBattery(), c.channels == 3);
    // The backslash makes the decimal sign literal; a bare point would match any character. With a
    // comma, "+1,00 mT" matches as a whole, and "+1.00 mT" does not.
    const std::regex text(std::string("[ +-][0-9]+\\") + c.decimal + "[0-9]+ mT");
    for (int axis = 0; axis < c.channels; ++axis) {
      EXPECT_TRUE(std::regex_match(thread->GetValueText(axis), text)) << thread->GetValueText(axis);
    }
    // The thread is still appending, so the checks run on a copy.
    const std::vector<TSample> samples = view.AppendedCopy();
    for (const TSample& sample : samples) {
      // A sample has three values whatever the meter; those of axes it lacks must stay 0.
      for (int axis = 0; axis < 3; ++axis) {
        if (axis < c.channels) {
          EXPECT_LT(std::abs(sample.Value[axis]), 200.0);
        } else {
          EXPECT_EQ(sample.Value[axis], 0);
        }
      }
    }
    // Times must rise strictly: two samples with the same time fail as well.
    for (std::size_t i = 1; i < samples.size(); ++i) {
      EXPECT_GT(samples[i].DateTime, samples[i - 1].DateTime);
    }
  }
}

TEST_F(SerialEndToEndTest, RecoversAfterTheMeterHangsUpAndComesBack) {
  Start({"--axes", "1", "--delay", "10", "--idle-ms", "300"});
  ASSERT_TRUE(ReceiveSamples(3));
  sim->Command("hangup 800");
  // The device is closed, not merely silent.
  ASSERT_TRUE(WaitFor([&] { return thread->IsOffline() && !thread->IsNotResponding(); }, 4s));
  EXPECT_EQ(thread->GetValueText(0), "OFF");
  // The thread was seen offline just before, so these three samples have to come through a
  // reopened port.
  ASSERT_TRUE(ReceiveSamples(3));
  EXPECT_FALSE(thread->IsOffline());
}

TEST_F(SerialEndToEndTest, MeterSendingSeveralReadingsPerRequestGetsNoExtraRequests) {
  // 200 readings are some 10 kB, more than the driver keeps.
  for (const int readings : {3, 200}) {
    SCOPED_TRACE(readings);
    // The last round's thread appends until it ends.
    thread.reset();
    ResetDeviceHandle();
    view.Appended.clear();
    Start({"--axes", "3", "--delay", "5", "--idle-ms", "300", "--readings",
           std::to_string(readings)});
    // Three answers' worth: 9 samples for 3 readings per request, 600 for 200.
    ASSERT_TRUE(ReceiveSamples(static_cast<std::size_t>(readings) * 3));
    // With 9 samples some 3 requests are due, and the bound is 9 / 2 + 4 = 8; one request per
    // reading would make about 9. With 600 samples the bound is 304. The samples are counted
    // before the requests are read, so requests made in between can only tighten the check.
    const auto samples = static_cast<int>(view.AppendedCount());
    // About one request per answer; one per reading would be the start of a flood.
    EXPECT_LT(driver->Requests.load(), samples / 2 + 4);
    EXPECT_LE(driver->MostWaiting.load(), 4096u);
    EXPECT_FALSE(thread->IsOffline());
  }
}

TEST_F(SerialEndToEndTest, ReadingWithALostLineIsGivenUpAndReadingsGoOn) {
  // Every 4th answer lacks its Z line, and the meter sends an unasked status line every second.
  Start({"--axes", "3", "--delay", "10", "--idle-ms", "1000", "--lose-line-every", "4"});
  ASSERT_TRUE(WaitFor([&] { return !thread->IsOffline(); }, 5s));
  // Giving up the incomplete reading shows as not responding. The samples asked for next prove
  // that the thread does not stay stuck there.
  EXPECT_TRUE(WaitFor([&] { return thread->IsNotResponding(); }, 8s));
  EXPECT_TRUE(ReceiveSamples(3));
}

TEST_F(SerialEndToEndTest, MeterHangingUpRightAfterAnAnswerIsReconnected) {
  // Here the simulator hangs up by its own options right behind an answer, not on a command, so
  // the end of the line can reach the driver while bytes of that answer are still unread.
  Start({"--axes", "1", "--delay", "10", "--idle-ms", "300", "--hangup-after", "20",
         "--hangup-at-once", "--hangup-ms", "500"});
  ASSERT_TRUE(WaitFor([&] { return !thread->IsOffline(); }, 5s));
  // Closed, not merely silent.
  ASSERT_TRUE(WaitFor([&] { return thread->IsOffline() && !thread->IsNotResponding(); }, 5s));
  EXPECT_TRUE(ReceiveSamples(3));
}

TEST_F(SerialEndToEndTest, SilentMeterIsNotRespondingUntilItTalksAgain) {
  Start({"--axes", "3", "--delay", "10", "--idle-ms", "300"});
  ASSERT_TRUE(ReceiveSamples(3));
  sim->Command("silent");
  // Silence is told apart from a hang-up: the tests above wait for offline without this state.
  ASSERT_TRUE(WaitFor([&] { return thread->IsNotResponding(); }, 5s));
  EXPECT_EQ(thread->GetValueText(1), "OFF");
  sim->Command("talk");
  ASSERT_TRUE(ReceiveSamples(3));
  EXPECT_FALSE(thread->IsNotResponding());
  // Measures the whole destruction of a running thread, which has to break off whatever wait it is
  // in and finish within half a second.
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
