// A stop request must cut each of the thread's waits short. Every case first puts the thread into
// one wait, then asks it to stop, then checks that this wait ended early.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/serial_port_driver.h"
#include "fake_live_view.h"
#include "scripted_driver.h"
#include "support/inline_caller.h"

namespace {

using namespace std::chrono_literals;

// A virtual clock that calls back at the start of each sleep, and counts what is slept from the
// moment the test says the stop was requested.
class ObservedClock final : public Clock {
 public:
  double Now() override { return 45352.0 + static_cast<double>(elapsedMs_) / 86400000.0; }
  void SleepMs(int ms) override {
    if (OnSleep) OnSleep();
    if (Stopped) SleptAfterStop += ms;
    elapsedMs_ += ms;
  }

  std::function<void()> OnSleep;
  bool Stopped = false;
  long SleptAfterStop = 0;

 private:
  long elapsedMs_ = 0;
};

// The timed waits of a connection attempt, stepped pass by pass on the test's thread.
TEST(StopWait, StopCutsTheSettleAndTheRetryWait) {
  const struct {
    const char* name;
    bool present;
    const char* lastCall;  // the driver call just before the wait
    long uncutMs;
  } cases[] = {
      {"settling after open", true, "Open Induvantix USB", 500},
      {"retry after no meter", false, "CountDevices", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    ObservedClock clock;
    ScriptedDriver driver(clock);
    driver.Present = c.present;
    driver.Feed("4711A 00000111\r\n");
    InlineCaller caller;
    FakeLiveView view;
    TRSth thread({driver, clock, caller, {}}, view, false);
    bool waited = false;
    clock.OnSleep = [&] {
      if (clock.Stopped || driver.Calls.empty() || driver.Calls.back() != c.lastCall) return;
      waited = true;
      thread.RequestStop();
      clock.Stopped = true;
    };
    EXPECT_TRUE(thread.RunPass());
    ASSERT_TRUE(waited);
    // Cut, only the slice under way passes; uncut, the rest of the wait.
    EXPECT_LT(clock.SleptAfterStop, c.uncutMs / 2);
    EXPECT_FALSE(thread.RunPass());
  }
  ResetDeviceHandle();
}

// The serial-port driver's waits for a byte to come and for a byte to leave, on a pseudo-terminal
// whose other end stays silent and reads nothing.
class SerialWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    portPath_ = name;
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  // Runs wait on a thread of its own after opening the port there, as the acquisition thread does;
  // once the thread is in the wait the driver is told to cut its waits. Returns how long the wait
  // went on after that.
  std::chrono::milliseconds CutWait(std::function<void(SerialPortDriver&, FtHandle)> prepare,
                                    std::function<void(SerialPortDriver&, FtHandle)> wait) {
    SerialPortDriver driver(portPath_);
    std::atomic<bool> waiting{false};
    bool opened = false;
    std::unique_ptr<QThread> thread(QThread::create([&] {
      FtHandle handle = 0;
      opened = driver.OpenByDescription("Induvantix USB", handle) == FtOk &&
               driver.SetTimeouts(handle, 3000, 10000) == FtOk;
      if (!opened) return;
      prepare(driver, handle);
      waiting.store(true);
      wait(driver, handle);
    }));
    thread->start();
    while (!waiting.load() && !thread->isFinished()) std::this_thread::sleep_for(5ms);
    // Well inside the wait by now; a stop request that came earlier must cut it all the same.
    std::this_thread::sleep_for(100ms);
    const auto cut = std::chrono::steady_clock::now();
    driver.CancelWaits();
    thread->wait();
    EXPECT_TRUE(opened);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 cut);
  }

  int master_ = -1, slave_ = -1;
  std::string portPath_;
};

TEST_F(SerialWaitTest, StopCutsTheReadWait) {
  FtStatus status = FtOk;
  CutWait([](SerialPortDriver&, FtHandle) {},
          [&](SerialPortDriver& driver, FtHandle handle) {
            std::uint8_t byte = 0;
            std::uint32_t received = 0;
            status = driver.Read(handle, byte, received);
          });
  // A read that ran into its timeout would succeed with no byte.
  EXPECT_EQ(status, FtIoError);
}

TEST_F(SerialWaitTest, StopCutsTheWriteWait) {
  // Output on the terminal is suspended (as by Ctrl+S), so the request byte cannot leave.
  const auto stopOutput = [this](SerialPortDriver&, FtHandle) {
    const int port = open(portPath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port, 0);
    ASSERT_EQ(tcflow(port, TCOOFF), 0);
    close(port);
  };
  std::uint32_t written = 1;
  const auto after = CutWait(stopOutput, [&](SerialPortDriver& driver, FtHandle handle) {
    driver.Write(handle, 'T', written);
  });
  EXPECT_EQ(written, 0u);
  // Uncut, the write waits out its 10 s timeout.
  EXPECT_LT(after.count(), 5000);
}

}  // namespace
