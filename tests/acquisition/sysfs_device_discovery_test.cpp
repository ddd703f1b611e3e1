/*
 * Builds small copies of /sys and /dev in a temporary folder and runs the discovery on them, so
 * the result does not depend on the machine's own ports. Two tests check which ports are listed
 * and with which strings and ids; the others check when a change of the device folder is reported.
 * A new discovery answers its first change query with true, so those tests take that answer before
 * they alter anything. After that, a change must be reported once and then be used up.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "acquisition/sysfs_device_discovery.h"

namespace fs = std::filesystem;

namespace {

// A folder shaped like /sys and /dev of a machine with an FTDI meter, an ACM modem, a real
// on-board UART, a reserved UART without hardware and a virtual console.
class SysfsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X letters in place, so this must be a writable array.
    char folder[] = "/tmp/ivx-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    sys = root / "sys";
    dev = root / "dev";
    fs::create_directories(sys / "class" / "tty");
    fs::create_directories(dev);

    // The ids and strings lie in the folder of the USB device, while the tty lies below one of its
    // interfaces. The discovery has to climb to find them: four levels from this tty, three from
    // the modem's.
    const fs::path ftdi = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
    Write(ftdi / "idVendor", "0403\n");
    Write(ftdi / "idProduct", "6001\n");
    Write(ftdi / "product", "Induvantix USB\n");
    Write(ftdi / "manufacturer", "FTDI\n");
    Write(ftdi / "serial", "A10K3Z7Q\n");
    AddTty("ttyUSB0", "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");

    const fs::path acm = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-3";
    Write(acm / "idVendor", "2341\n");
    Write(acm / "idProduct", "0043\n");
    Write(acm / "product", "Modem\n");
    // Has no serial or manufacturer file, and its uevent names a node that differs from the tty's
    // name, so the path must come from DEVNAME.
    AddTty("ttyACM0", "devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0",
           "DEVNAME=serial/acm0\n");

    AddTty("ttyS0", "devices/pnp0/00:05/tty/ttyS0");
    fs::create_directories(sys / "devices/pnp0/00:05/tty/ttyS0/device");
    Write(sys / "devices/pnp0/00:05/tty/ttyS0/type", "4\n");
    AddTty("ttyS1", "devices/platform/serial8250/tty/ttyS1");
    fs::create_directories(sys / "devices/platform/serial8250/tty/ttyS1/device");
    // Type 0 marks a UART without hardware. It has a device folder like ttyS0, so the type alone
    // sets the two apart.
    Write(sys / "devices/platform/serial8250/tty/ttyS1/type", "0\n");
    AddTty("tty0", "devices/virtual/tty/tty0");
  }
  void TearDown() override { fs::remove_all(root); }

  // Creates missing parent folders and replaces the text of an existing file, which the test of
  // the USB ids relies on.
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // The default uevent has no DEVNAME, so the node is then expected under the tty's own name.
  void AddTty(const std::string& name, const std::string& dir,
              const std::string& uevent = "MAJOR=4\n") {
    fs::create_directories(sys / dir);
    Write(sys / dir / "uevent", uevent);
    // The target is relative to class/tty, two levels below sys: ttyS0 points to
    // ../../devices/pnp0/00:05/tty/ttyS0.
    fs::create_symlink("../../" + dir, sys / "class" / "tty" / name);
  }

  fs::path root, sys, dev;
};

TEST_F(SysfsTree, ListsUsbPortsWithTheirStringsAndOtherPortsOnlyWhenAskedFor) {
  SysfsDeviceDiscovery discovery(sys.string(), dev.string());

  const auto usb = discovery.Enumerate(true);
  ASSERT_EQ(usb.size(), 2u);
  // The modem was added second but comes first: the list is ordered by path, and "serial/acm0"
  // sorts before "ttyUSB0".
  EXPECT_EQ(usb[0].path, (dev / "serial/acm0").string());
  EXPECT_EQ(usb[0].description, "Modem");
  EXPECT_EQ(usb[0].vendorId, 0x2341);
  // A missing file gives an empty string and does not drop the port.
  EXPECT_EQ(usb[0].serialNumber, "");
  EXPECT_EQ(usb[1].path, (dev / "ttyUSB0").string());
  EXPECT_TRUE(usb[1].usb);
  EXPECT_EQ(usb[1].description, "Induvantix USB");
  EXPECT_EQ(usb[1].manufacturer, "FTDI");
  EXPECT_EQ(usb[1].serialNumber, "A10K3Z7Q");
  EXPECT_EQ(usb[1].vendorId, 0x0403);
  EXPECT_EQ(usb[1].productId, 0x6001);

  const auto all = discovery.Enumerate(false);
  // Five ttys exist. The UART without hardware and the virtual console are left out even when all
  // ports are asked for.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].path, (dev / "ttyS0").string());
  EXPECT_FALSE(all[1].usb);
  EXPECT_EQ(all[1].description, "");
  EXPECT_EQ(all[2].path, (dev / "ttyUSB0").string());
}

TEST_F(SysfsTree, ReadsUsbIdsAsHexInEitherCase) {
  // Silicon Labs' 10c4:ea60 and the like: hex letters, written lower-case by the kernel; an id
  // that is not four hex digits is none (0).
  const struct {
    const char* text;
    std::uint16_t id;
  } cases[] = {{"10c4\n", 0x10c4}, {"EA60\n", 0xea60}, {"fFfF\n", 0xffff}, {"0403\n", 0x0403},
               {"6g01\n", 0},      {"12345\n", 0},     {"\n", 0}};
  const fs::path ftdi = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Write(ftdi / "idVendor", c.text);
    SysfsDeviceDiscovery discovery(sys.string(), dev.string());
    const auto usb = discovery.Enumerate(true);
    // An id that cannot be read becomes 0, but the port stays in the list.
    ASSERT_EQ(usb.size(), 2u);
    EXPECT_EQ(usb[1].vendorId, c.id);
  }
}

TEST_F(SysfsTree, ReportsChangesOfTheDeviceFolderOnlyOnce) {
  for (auto watch : {SysfsDeviceDiscovery::ChangeWatch::Notify,
                     SysfsDeviceDiscovery::ChangeWatch::FolderTimes}) {
    SCOPED_TRACE(watch == SysfsDeviceDiscovery::ChangeWatch::Notify ? "notify" : "folder times");
    SysfsDeviceDiscovery discovery(sys.string(), dev.string(), watch);
    EXPECT_EQ(discovery.Notifying(), watch == SysfsDeviceDiscovery::ChangeWatch::Notify);
    EXPECT_TRUE(discovery.Changed());
    EXPECT_FALSE(discovery.Changed());
    EXPECT_FALSE(discovery.Changed());

    // Folder times have the resolution of the kernel's clock tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Adding or removing an entry changes the folder's own modification time, so both ways of
    // watching can see it.
    std::ofstream(dev / "ttyUSB1") << "";
    EXPECT_TRUE(discovery.Changed());
    EXPECT_FALSE(discovery.Changed());

    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fs::remove(dev / "ttyUSB1");
    EXPECT_TRUE(discovery.Changed());
    EXPECT_FALSE(discovery.Changed());
  }
}

TEST_F(SysfsTree, NotifiesWhenANodeGetsItsGroupAndMode) {
  // Created before the discovery, so the change reported later can only be that of the
  // permissions.
  std::ofstream(dev / "ttyUSB0") << "";
  SysfsDeviceDiscovery discovery(sys.string(), dev.string());
  EXPECT_TRUE(discovery.Changed());
  // This alters the node and leaves the folder's modification time as it was, so it takes a
  // notification to see it.
  fs::permissions(dev / "ttyUSB0", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::group_write);
  EXPECT_TRUE(discovery.Changed());
  EXPECT_FALSE(discovery.Changed());
}

TEST_F(SysfsTree, FallsBackToFolderTimesWhenTheWatchedFolderGoes) {
  SysfsDeviceDiscovery discovery(sys.string(), dev.string());
  EXPECT_TRUE(discovery.Changed());
  fs::remove_all(dev);
  EXPECT_TRUE(discovery.Changed());
  EXPECT_FALSE(discovery.Notifying());
  // A watch on a removed folder does not carry over to a new one of the same name; the folder
  // times are compared by path and do see it.
  fs::create_directories(dev);
  EXPECT_TRUE(discovery.Changed());
  EXPECT_FALSE(discovery.Changed());
}

}  // namespace
