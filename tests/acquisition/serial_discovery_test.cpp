/*
 * Drives the serial-port driver's search for the meter with a fake discovery whose list of ports
 * the tests swap, and counts how often the driver enumerates. One test lets the acquisition thread
 * search until it reaches the simulator; the others call the driver directly, in the order count,
 * list, open. The driver owns the discovery, while the fixture keeps a plain pointer to it to
 * change the list and read the counter. The device handle is state outside the fixture, so it is
 * reset before and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/serial_port_driver.h"
#include "fake_device_discovery.h"
#include "fake_live_view.h"
#include "meter_sim_process.h"
#include "support/inline_caller.h"

namespace {

using namespace std::chrono_literals;

// Polls every 10 ms. The condition is evaluated once more at the end, so one that comes true
// during the last sleep still counts; it must bear being called repeatedly.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  return condition();
}

// The ids and the USB flag are the same for each port made here, so a test tells the meter from
// another adapter by description alone.
SerialDevice UsbPort(const std::string& path, const std::string& description) {
  SerialDevice d;
  d.path = path;
  d.usb = true;
  d.description = description;
  d.vendorId = 0x0403;
  d.productId = 0x6001;
  return d;
}

// The acquisition thread over the serial-port driver, searching by description among the ports
// that a fake discovery reports; the meter is meter-sim on a pseudo-terminal.
class SerialDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDeviceHandle();
    auto owned = std::make_unique<FakeDeviceDiscovery>();
    // Taken before the move, which leaves owned null. The pointer is good for as long as the
    // driver lives.
    discovery = owned.get();
    driver = std::make_unique<SerialPortDriver>(std::string{}, std::move(owned));
  }
  void TearDown() override {
    // The thread may still be using the handle, so it has to end before the handle is reset.
    thread.reset();
    ResetDeviceHandle();
  }
  void StartThread() {
    context = std::make_unique<AcquisitionContext>(
        AcquisitionContext{*driver, clock, caller, LocaleSeparators{}});
    thread = std::make_unique<TRSth>(*context, view);
  }
  // Takes each status update on the view as one attempt, which lets a test wait for further passes
  // of the thread without knowing their timing.
  std::size_t Attempts() { return view.CountOf("UpdateStatus"); }

  // Members are destroyed from the last to the first, so what the thread uses is declared before
  // it and outlives it.
  SystemClock clock;
  InlineCaller caller;
  FakeLiveView view;
  FakeDeviceDiscovery* discovery = nullptr;
  std::unique_ptr<SerialPortDriver> driver;
  std::unique_ptr<AcquisitionContext> context;
  std::unique_ptr<TRSth> thread;
};

TEST_F(SerialDiscoveryTest, WaitingEnumeratesOnlyAfterAChangeAndFindsTheMeterThen) {
  MeterSimProcess sim({"--axes", "1"});
  ASSERT_FALSE(sim.PortPath().empty());
  discovery->SetDevices({UsbPort("/dev/ttyUSB7", "FT232R USB UART")});
  StartThread();

  // Five attempts against one enumeration show that an unchanged list is reused.
  ASSERT_TRUE(WaitFor([&] { return Attempts() >= 5; }, 5s));
  EXPECT_TRUE(thread->IsOffline());
  EXPECT_EQ(discovery->Enumerations(), 1);

  // A port with another description at the meter's node is not opened.
  discovery->SetDevices({UsbPort(sim.PortPath(), "FT232R USB UART")});
  // Read after the list was changed: the first of the next three attempts may have begun with the
  // old list, the later ones have not.
  const std::size_t before = Attempts();
  ASSERT_TRUE(WaitFor([&] { return Attempts() >= before + 3; }, 5s));
  EXPECT_TRUE(thread->IsOffline());
  EXPECT_EQ(discovery->Enumerations(), 2);

  // The matching port comes second, so the search has to go past one that does not match.
  discovery->SetDevices(
      {UsbPort("/dev/ttyUSB7", "FT232R USB UART"), UsbPort(sim.PortPath(), "Induvantix USB")});
  EXPECT_TRUE(WaitFor([&] { return thread->GetChannelCount() == 1; }, 8s));
  EXPECT_FALSE(thread->IsOffline());
  EXPECT_EQ(discovery->Enumerations(), 3);
}

TEST_F(SerialDiscoveryTest, CountListAndOpenShareOneEnumeration) {
  MeterSimProcess sim({"--axes", "3"});
  ASSERT_FALSE(sim.PortPath().empty());
  discovery->SetDevices({UsbPort(sim.PortPath(), "Induvantix USB")});

  std::uint32_t count = 0;
  ASSERT_EQ(driver->CountDevices(count), FtOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(driver->CreateDeviceInfoList(count), FtOk);
  EXPECT_EQ(driver->GetDeviceInfoList(count), FtOk);
  EXPECT_EQ(count, 1u);
  FtHandle handle = 0;
  ASSERT_EQ(driver->OpenByDescription("Induvantix USB", handle), FtOk);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(discovery->Enumerations(), 1);
  driver->Close(handle);

  // Nothing changed: counting again enumerates nothing.
  EXPECT_EQ(driver->CountDevices(count), FtOk);
  EXPECT_EQ(discovery->Enumerations(), 1);
  FtHandle other = 0;
  // The ports are known but none matches: the result is "not found", and the handle keeps its 0.
  EXPECT_EQ(driver->OpenByDescription("Another USB", other), FtDeviceNotFound);
  EXPECT_EQ(other, 0u);
}

TEST_F(SerialDiscoveryTest, WhyNoMeterWasFoundIsKeptForTheOfflineHint) {
  // Starts at 1 so that the 0 below proves the driver wrote it. Finding no port is a success with
  // a count of 0, and the reason is asked for separately.
  std::uint32_t count = 1;
  ASSERT_EQ(driver->CountDevices(count), FtOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(driver->OpenFailure(), "no serial port is attached");

  // Ports, but none of them the meter.
  discovery->SetDevices({UsbPort("/dev/ivx-no-such-port", "Another USB")});
  ASSERT_EQ(driver->CountDevices(count), FtOk);
  // The count covers ports of any description, so a missing meter shows up at the open and not
  // here.
  EXPECT_EQ(count, 1u);
  FtHandle handle = 0;
  EXPECT_EQ(driver->OpenByDescription("Induvantix USB", handle), FtDeviceNotFound);
  EXPECT_EQ(driver->OpenFailure(), "no serial port has the USB description \"Induvantix USB\"");
}

TEST_F(SerialDiscoveryTest, AMeterThatCannotBeOpenedGivesOneHint) {
  // mkdtemp replaces the X letters in place, so this must be a writable array; afterwards it holds
  // the real path.
  char folder[] = "/tmp/ivx-hint-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // A regular file is no serial port: opening it fails like a port that may not be opened.
  const std::string node = std::string(folder) + "/ttyUSB0";
  std::ofstream(node) << "";
  std::ostringstream hints;
  auto owned = std::make_unique<FakeDeviceDiscovery>();
  owned->SetDevices({UsbPort(node, "Induvantix USB")});
  owned->SetAccess(node, {false, "Permission denied (group dialout, mode 0660)",
                          "add yourself to the group dialout"});
  // A driver of its own, because this one is given a stream for its hints. The stream is declared
  // first and so outlives it.
  SerialPortDriver hinting({}, std::move(owned), &hints);

  auto attempt = [&] {
    std::uint32_t count = 0;
    ASSERT_EQ(hinting.CountDevices(count), FtOk);
    FtHandle handle = 0;
    EXPECT_EQ(hinting.OpenByDescription("Induvantix USB", handle), FtDeviceNotOpened);
  };
  // A node that a device manager has not yet given its group and mode is no fault at first.
  for (int i = 1; i < SerialPortDriver::HintAfterFailedOpens; ++i) attempt();
  EXPECT_EQ(hints.str(), "");
  // The loop above stops one failure short of the limit: with a limit of 5 it would make 4. The
  // first attempt here therefore writes the hint, and the other two must add nothing.
  for (int i = 0; i < 3; ++i) attempt();
  EXPECT_EQ(hints.str(), "induvantix: the meter at " + node +
                             " cannot be opened: Permission denied (group dialout, mode 0660); "
                             "add yourself to the group dialout\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
