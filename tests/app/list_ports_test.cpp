#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "app/list_ports.h"
#include "fake_device_discovery.h"

namespace {

SerialDevice Port(const std::string& path, const std::string& description, std::uint16_t vid,
                  std::uint16_t pid, const std::string& serial) {
  SerialDevice d;
  d.path = path;
  d.usb = vid != 0;
  d.description = description;
  d.vendorId = vid;
  d.productId = pid;
  d.serialNumber = serial;
  return d;
}

const DeviceAccess Denied{false, "Permission denied (group dialout, mode 0660)",
                          "add yourself to the group dialout (sudo usermod -aG dialout $USER) and "
                          "log in again"};

TEST(ListPorts, PrintsEveryPortAndTheMeter) {
  FakeDeviceDiscovery discovery;
  discovery.SetDevices({Port("/dev/ttyS0", "", 0, 0, ""),
                        Port("/dev/ttyUSB0", "FT232R USB UART", 0x0403, 0x6001, "A5XK3RJT"),
                        Port("/dev/ttyUSB1", "Induvantix USB", 0x0403, 0x6001, "IVX0042")});
  discovery.SetAccess("/dev/ttyS0", Denied);
  std::ostringstream out;
  EXPECT_EQ(RunListPorts(discovery, "", out), 0);
  EXPECT_EQ(out.str(),
            "PORT          DESCRIPTION      VID:PID    SERIAL    METER  ACCESS\n"
            "/dev/ttyS0    -                -          -         no     no: Permission denied "
            "(group dialout, mode 0660)\n"
            "/dev/ttyUSB0  FT232R USB UART  0403:6001  A5XK3RJT  no     yes\n"
            "/dev/ttyUSB1  Induvantix USB   0403:6001  IVX0042   yes    yes\n"
            "meter: /dev/ttyUSB1 can be opened\n");
}

TEST(ListPorts, ExitStatusAndVerdictFollowTheMeter) {
  struct Case {
    const char* name;
    std::vector<SerialDevice> devices;
    bool meterDenied;
    std::string port;
    int status;
    std::string verdict;
  };
  const Case cases[] = {
      {"no ports",
       {},
       false,
       "",
       1,
       "meter: none found (no serial port with the USB description \"Induvantix USB\")\n"},
      {"another converter only",
       {Port("/dev/ttyUSB0", "FT232R USB UART", 0x0403, 0x6001, "A5XK3RJT")},
       false,
       "",
       1,
       "meter: none found (no serial port with the USB description \"Induvantix USB\")\n"},
      {"meter the user may not open",
       {Port("/dev/ttyUSB1", "Induvantix USB", 0x0403, 0x6001, "IVX0042")},
       true,
       "",
       1,
       "meter: /dev/ttyUSB1 cannot be opened: Permission denied (group dialout, mode 0660); add "
       "yourself to the group dialout (sudo usermod -aG dialout $USER) and log in again\n"},
      {"named port not listed by the system",
       {Port("/dev/ttyUSB1", "Induvantix USB", 0x0403, 0x6001, "IVX0042")},
       false,
       "/dev/pts/7",
       0,
       "meter: /dev/pts/7 can be opened\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDeviceDiscovery discovery;
    discovery.SetDevices(c.devices);
    if (c.meterDenied) discovery.SetAccess("/dev/ttyUSB1", Denied);
    std::ostringstream out;
    EXPECT_EQ(RunListPorts(discovery, c.port, out), c.status);
    const std::string text = out.str();
    ASSERT_GE(text.size(), c.verdict.size());
    EXPECT_EQ(text.substr(text.size() - c.verdict.size()), c.verdict);
  }
}

TEST(ListPorts, NamedPortIsTheMeterInsteadOfTheDescription) {
  FakeDeviceDiscovery discovery;
  discovery.SetDevices({Port("/dev/ttyUSB0", "FT232R USB UART", 0x0403, 0x6001, "A5XK3RJT"),
                        Port("/dev/ttyUSB1", "Induvantix USB", 0x0403, 0x6001, "IVX0042")});
  std::ostringstream out;
  EXPECT_EQ(RunListPorts(discovery, "/dev/ttyUSB0", out), 0);
  EXPECT_NE(out.str().find("/dev/ttyUSB0  FT232R USB UART  0403:6001  A5XK3RJT  yes"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("/dev/ttyUSB1  Induvantix USB   0403:6001  IVX0042   no"),
            std::string::npos)
      << out.str();
}

// The program itself on a pseudo-terminal, as root and as a user who may not open it.
TEST(ListPorts, ProgramOnAPseudoTerminal) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  int master = -1, slave = -1;
  std::array<char, 128> name{};
  ASSERT_EQ(openpty(&master, &slave, name.data(), nullptr, nullptr), 0);
  ASSERT_EQ(fchmod(slave, 0600), 0);
  struct Run {
    int status;
    std::string out;
  };
  auto run = [&](const std::string& prefix) {
    const std::string command =
        prefix + INDUVANTIX_BINARY " --list-ports --port " + name.data() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Run r{-1, {}};
    if (!pipe) return r;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) r.out += buffer.data();
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  };
  const Run root = run("");
  EXPECT_EQ(root.status, 0) << root.out;
  EXPECT_NE(root.out.find(std::string("meter: ") + name.data() + " can be opened"),
            std::string::npos)
      << root.out;
  const Run nobody = run("setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(nobody.status, 1) << nobody.out;
  EXPECT_NE(nobody.out.find(std::string("meter: ") + name.data() +
                            " cannot be opened: Permission denied"),
            std::string::npos)
      << nobody.out;
  close(slave);
  close(master);
}

}  // namespace
