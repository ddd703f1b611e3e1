#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/main_thread_caller.h"
#include "acquisition/serial_port_driver.h"
#include "fake_live_view.h"
#include "meter_sim_process.h"

namespace {

using namespace std::chrono_literals;

// The acquisition thread over the real serial-port driver against meter-sim on a pseudo-terminal.
class SerialEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override {
    thread.reset();
    ResetDeviceHandle();
  }

  void Start(const std::vector<std::string>& options, LocaleSeparators locale = {}) {
    thread.reset();
    sim = std::make_unique<MeterSimProcess>(options);
    ASSERT_FALSE(sim->PortPath().empty());
    driver = std::make_unique<SerialPortDriver>(sim->PortPath());
    caller = std::make_unique<InlineCaller>();
    context =
        std::make_unique<AcquisitionContext>(AcquisitionContext{*driver, clock, *caller, locale});
    view.LiveRecord = true;
    thread = std::make_unique<TRSth>(*context, view);
  }

  static bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    return condition();
  }

  // Switches recording on as soon as the meter is online and waits for n more samples.
  bool ReceiveSamples(std::size_t n) {
    const std::size_t target = view.AppendedCount() + n;
    return WaitFor(
        [&] {
          if (!thread->IsRecording()) thread->SetRecording(true);
          return view.AppendedCount() >= target;
        },
        8s);
  }

  SystemClock clock;
  std::unique_ptr<InlineCaller> caller;
  FakeLiveView view;
  std::unique_ptr<MeterSimProcess> sim;
  std::unique_ptr<SerialPortDriver> driver;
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
    const std::regex text(std::string("[ +-][0-9]+\\") + c.decimal + "[0-9]+ mT");
    for (int axis = 0; axis < c.channels; ++axis) {
      EXPECT_TRUE(std::regex_match(thread->GetValueText(axis), text)) << thread->GetValueText(axis);
    }
    const std::vector<TSample> samples = view.AppendedCopy();
    for (const TSample& sample : samples) {
      for (int axis = 0; axis < 3; ++axis) {
        if (axis < c.channels) {
          EXPECT_LT(std::abs(sample.Value[axis]), 200.0);
        } else {
          EXPECT_EQ(sample.Value[axis], 0);
        }
      }
    }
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
  ASSERT_TRUE(ReceiveSamples(3));
  EXPECT_FALSE(thread->IsOffline());
}

TEST_F(SerialEndToEndTest, SilentMeterIsNotRespondingUntilItTalksAgain) {
  Start({"--axes", "3", "--delay", "10", "--idle-ms", "300"});
  ASSERT_TRUE(ReceiveSamples(3));
  sim->Command("silent");
  ASSERT_TRUE(WaitFor([&] { return thread->IsNotResponding(); }, 5s));
  EXPECT_EQ(thread->GetValueText(1), "OFF");
  sim->Command("talk");
  ASSERT_TRUE(ReceiveSamples(3));
  EXPECT_FALSE(thread->IsNotResponding());
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
