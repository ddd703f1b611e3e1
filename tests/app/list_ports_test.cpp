/*
 * Tests the port listing on two levels. The first three tests call RunListPorts in this process,
 * with a FakeDeviceDiscovery holding chosen ports and access answers, and compare the text it
 * writes to a string stream. The others run the built program on pseudo-terminals, a FIFO, device
 * files and a simulated meter, through popen, RunProgram or a QProcess of their own. One contract
 * runs through both: the verdict speaks of the meter's port, and the exit status of a listing is 0
 * if that port can be opened and 1 otherwise.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/list_ports.h"
#include "fake_device_discovery.h"
#include "meter_sim_process.h"
#include "support/process_signal.h"

namespace {

SerialDevice Port(const std::string& path, const std::string& description, std::uint16_t vid,
                  std::uint16_t pid, const std::string& serial) {
  SerialDevice d;
  d.path = path;
  // A vendor id of 0 stands for a port that is not on USB: /dev/ttyS0 below gets usb = false and
  // is listed with "-" for its ids, description and serial number.
  d.usb = vid != 0;
  d.description = description;
  d.vendorId = vid;
  d.productId = pid;
  d.serialNumber = serial;
  return d;
}

// The two texts are printed in different places: the ACCESS column shows the reason alone, while
// the verdict joins both as "reason; advice".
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
  // Compared as a whole to pin the column widths, the longest cell plus two spaces. /dev/ttyUSB0
  // has 12 characters, so DESCRIPTION starts at offset 14; FT232R USB UART has 15, so VID:PID
  // starts 17 further on.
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
    // The denial is tied to this path, so a case that sets meterDenied must list its meter as
    // /dev/ttyUSB1.
    if (c.meterDenied) discovery.SetAccess("/dev/ttyUSB1", Denied);
    std::ostringstream out;
    EXPECT_EQ(RunListPorts(discovery, c.port, out), c.status);
    const std::string text = out.str();
    // Ends the test when the output is shorter than the verdict: the unsigned subtraction below
    // would wrap round and substr would throw std::out_of_range.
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
  // The yes in the METER column moves to the named port, and the port with the meter's description
  // gets no. The rows are matched with their padding, so other column widths break this too.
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
  // Owner access only: root still gets in, while user 65534 falls under the permission bits for
  // others, which are empty.
  ASSERT_EQ(fchmod(slave, 0600), 0);
  struct Run {
    int status;
    std::string out;
  };
  auto run = [&](const std::string& prefix) {
    const std::string command =
        prefix + INDUVANTIX_BINARY " --list-ports --port " + name.data() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // A run keeps or gets the status -1 if no pipe could be opened or the command was ended by a
    // signal; neither expectation below accepts it.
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
  // setpriv replaces itself with the program, so the status seen here is the program's own.
  const Run nobody = run("setpriv --reuid=65534 --regid=65534 --clear-groups ");
  EXPECT_EQ(nobody.status, 1) << nobody.out;
  EXPECT_NE(nobody.out.find(std::string("meter: ") + name.data() +
                            " cannot be opened: Permission denied"),
            std::string::npos)
      << nobody.out;
  // Closed only now, because the device node disappears with the master side and both runs open it
  // by name.
  close(slave);
  close(master);
}

struct Finished {
  int status;
  std::string out;
};

// The program with these arguments in a folder, stdout and stderr together.
Finished RunProgram(const QStringList& args, const std::string& folder = {}) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  // Relative names in the arguments, of ports and output files alike, are resolved by the child
  // against this folder; an empty one leaves it in the test's own.
  if (!folder.empty()) process.setWorkingDirectory(QString::fromStdString(folder));
  process.start(INDUVANTIX_BINARY, args);
  if (!process.waitForFinished(30000)) process.kill();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAll().toStdString()};
}

TEST(ListPorts, OnlyATerminalDeviceIsAUsablePort) {
  const std::string folder = std::filesystem::temp_directory_path() / "ivx-list-ports-fifo";
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "/fifo";
  // A run that stopped early can have left its FIFO behind, and mkfifo fails on an existing name.
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int master = -1, slave = -1;
  std::array<char, 128> pty{};
  ASSERT_EQ(openpty(&master, &slave, pty.data(), nullptr, nullptr), 0);
  // The pseudo-terminal is the counterexample showing that the check does not refuse everything.
  // The FIFO has no peer, so a blocking open for reading alone would hang until the time limit in
  // RunProgram.
  const struct {
    std::string port;
    int status;
    std::string verdict;
  } cases[] = {
      {"/dev/zero", 1, "meter: /dev/zero cannot be opened: not a terminal device\n"},
      {"/dev/null", 1, "meter: /dev/null cannot be opened: not a terminal device\n"},
      {fifo, 1, "meter: " + fifo + " cannot be opened: not a terminal device\n"},
      {pty.data(), 0, std::string("meter: ") + pty.data() + " can be opened\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const Finished run = RunProgram({"--list-ports", "--port", QString::fromStdString(c.port)});
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(run.out.ends_with(c.verdict)) << run.out;
  }
  close(slave);
  close(master);
  std::filesystem::remove_all(folder);
}

// A name without a folder is the file of that name in the current folder, for --list-ports and
// for the program's own open alike.
TEST(ListPorts, ARelativePortNameIsTakenFromTheCurrentFolder) {
  MeterSimProcess meter({"--axes", "1"});
  ASSERT_FALSE(meter.PortPath().empty());
  const std::filesystem::path link = meter.PortPath();
  const std::string folder = link.parent_path(), name = link.filename();

  const Finished list =
      RunProgram({"--list-ports", "--port", QString::fromStdString(name)}, folder);
  EXPECT_EQ(list.status, 0) << list.out;
  // The relative name comes back as the full path of the link, not of the device node that it
  // leads to.
  EXPECT_TRUE(list.out.ends_with("meter: " + meter.PortPath() + " can be opened\n")) << list.out;

  const Finished record = RunProgram(
      {"--record", "rec.csv", "--port", QString::fromStdString(name), "--duration", "1"}, folder);
  EXPECT_EQ(record.status, 0) << record.out;
  EXPECT_NE(record.out.find("wrote "), std::string::npos) << record.out;
  EXPECT_TRUE(std::filesystem::exists(folder + "/rec.csv"));

  const Finished missing = RunProgram({"--list-ports", "--port", "nosuch"}, folder);
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_TRUE(missing.out.ends_with("meter: " + folder +
                                    "/nosuch cannot be opened: No such file or "
                                    "directory\n"))
      << missing.out;
}

// Root passes the port's exclusive mode; two names of one port (the link and the device node)
// pass the port's own lock. Only one instance may talk to the meter all the same.
TEST(ListPorts, ASecondInstanceCannotReachTheMeterThroughAnyNameOfItsPort) {
  MeterSimProcess meter({"--axes", "3"});
  ASSERT_FALSE(meter.PortPath().empty());
  const std::string link = meter.PortPath();
  const std::string node = std::filesystem::canonical(link);
  const std::string folder = std::filesystem::path(link).parent_path();

  QProcess first;
  first.setWorkingDirectory(QString::fromStdString(folder));
  // waitForReadyRead watches the current read channel only, and the progress text awaited below
  // comes on stderr.
  first.setReadChannel(QProcess::StandardError);
  first.start(INDUVANTIX_BINARY, {"--record", "first.csv", "--port", QString::fromStdString(link)});
  ASSERT_TRUE(first.waitForStarted(5000));
  std::string progress;
  // A started process need not hold the port yet. The progress names the probe once the meter has
  // answered, and with three axes it contains "axes"; a one-axis meter would be reported as "one
  // axis" and never match.
  while (progress.find("axes") == std::string::npos) {
    ASSERT_TRUE(first.waitForReadyRead(10000)) << progress;
    progress += first.readAllStandardError().toStdString();
  }
  // Read while the first instance runs: QProcess reports 0 as the id of a process that has ended.
  const std::string inUse = "in use by process " + std::to_string(first.processId());

  const Finished listed = RunProgram({"--list-ports", "--port", QString::fromStdString(node)});
  EXPECT_EQ(listed.status, 1) << listed.out;
  EXPECT_TRUE(listed.out.ends_with("meter: " + node + " cannot be opened: " + inUse + "\n"))
      << listed.out;

  // Both names at once: each waits its ten seconds for a meter.
  const std::string names[] = {node, link};
  QProcess second[2];
  for (int i = 0; i < 2; ++i) {
    second[i].setWorkingDirectory(QString::fromStdString(folder));
    second[i].setProcessChannelMode(QProcess::MergedChannels);
    second[i].start(INDUVANTIX_BINARY, {"--record", QString("second%1.csv").arg(i), "--port",
                                        QString::fromStdString(names[i])});
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    ASSERT_TRUE(second[i].waitForFinished(30000));
    const std::string out = second[i].readAll().toStdString();
    EXPECT_EQ(second[i].exitCode(), 1) << out;
    EXPECT_NE(out.find("the meter at " + names[i] + " cannot be opened: " + inUse),
              std::string::npos)
        << out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/second" + std::to_string(i) + ".csv"));
  }

  // The same listing that failed above must succeed once the first instance is gone, which ties
  // the refusal to that instance. Waiting for its end matters, since it may hold the port until
  // then.
  SignalProcess(first, SIGTERM);
  ASSERT_TRUE(first.waitForFinished(10000));
  const Finished free = RunProgram({"--list-ports", "--port", QString::fromStdString(node)});
  EXPECT_EQ(free.status, 0) << free.out;
}

}  // namespace
