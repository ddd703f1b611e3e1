// --record against meter-sim and the built-in simulated meter: what a recording leaves behind
// after kill -9, after the other stop signals, and when its file cannot be written at the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export_test_support.h"
#include "meter_sim_process.h"
#include "records/datarec.h"
#include "support/process_signal.h"
#include "support/small_disk.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The local date-time now as an OLE Automation date, as the program's clock stamps samples.
double NowAsDateTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  return 25569.0 + (static_cast<double>(now.tv_sec + local.tm_gmtoff) +
                    static_cast<double>(now.tv_nsec) / 1e9) /
                       86400;
}

constexpr double Second = 1.0 / 86400;

class RecordSafetyTest : public export_test::ExportTest {
 protected:
  void Start(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("XDG_STATE_HOME", QString::fromStdString(PathOf("state")));
    process.setProcessEnvironment(env);
    process.setReadChannel(QProcess::StandardError);
    process.start(INDUVANTIX_BINARY, args);
    ASSERT_TRUE(process.waitForStarted(5000));
  }
  // Waits until the recording has taken its first samples: its progress names the probe.
  static void AwaitSamples(QProcess& process) {
    std::string err;
    while (err.find("axis") == std::string::npos && err.find("axes") == std::string::npos) {
      ASSERT_TRUE(process.waitForReadyRead(10000)) << err;
      err += process.readAllStandardError().toStdString();
    }
    std::this_thread::sleep_for(700ms);
  }
  static void AwaitFile(const std::string& path) {
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(path)) << path;
  }

  // Adds the recording's stderr to err until it holds text; fails after 20 s without it.
  static void AwaitMessage(QProcess& process, std::string& err, const std::string& text) {
    for (int i = 0; i < 100 && err.find(text) == std::string::npos; ++i) {
      process.waitForReadyRead(200);
      err += ErrorText(process);
    }
    ASSERT_NE(err.find(text), std::string::npos) << err;
  }
  // The stderr of a finished process.
  static std::string ErrorText(QProcess& process) {
    return process.readAllStandardError().toStdString();
  }
  // The checkpoints of recordings in the state folder.
  std::vector<std::string> Checkpoints() const {
    std::vector<std::string> found;
    const fs::path folder = PathOf("state/induvantix");
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename();
      if (name.ends_with(".checkpoint.ivx")) found.push_back(entry.path());
    }
    return found;
  }
  // The path that a message names after "marker", up to the end of its line.
  static std::string PathAfter(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t from = at + marker.size();
    return text.substr(from, text.find('\n', from) - from);
  }
  // Whether OUT is complete: read back by this program's reader or by an independent one.
  static void ExpectComplete(const std::string& path) {
    SCOPED_TRACE(path);
    const std::string text = ReadAll(path);
    ASSERT_FALSE(text.empty());
    if (path.ends_with(".ivx")) {
      EXPECT_GE(tdatarec::LoadFromFile(path)->Count(), 1);
    } else if (path.ends_with(".txt")) {
      EXPECT_EQ(text.rfind("Time\tX\tY\tZ\r\n", 0), 0u);
      EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
      EXPECT_TRUE(text.ends_with("\r\n"));
    } else if (path.ends_with(".xlsx")) {
      const std::string command =
          std::string(PYTHON3 " '") + READ_WORKBOOK_SCRIPT + "' '" + path + "' >/dev/null";
      EXPECT_EQ(std::system(command.c_str()), 0);
    } else {
      EXPECT_GE(CompleteRows(path).size(), 1u);
      EXPECT_TRUE(text.ends_with("\n"));
    }
  }

  // Every complete line of a CSV file read back by Python's csv module: per data row the
  // fields that csv_readback.py prints (date-time in days, offset, elapsed, values).
  static std::vector<std::vector<std::string>> CompleteRows(const std::string& path) {
    const std::string text = ReadAll(path);
    const std::string whole = path + ".whole";
    WriteAll(whole, text.substr(0, text.rfind('\n') + 1));
    const std::string command =
        std::string(PYTHON3 " '") + CSV_READBACK_SCRIPT + "' '" + whole + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
      output.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << output;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(output);
    std::string line;
    std::getline(lines, line);  // the header
    EXPECT_EQ(line, "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT");
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string f; std::getline(split, f, ';');) fields.push_back(f);
      rows.push_back(fields);
    }
    return rows;
  }
};

TEST_F(RecordSafetyTest, KillNineLeavesTheCheckpointAndEveryStreamedLine) {
  MeterSimProcess meterA({"--axes", "3"});
  MeterSimProcess meterB({"--axes", "3"});
  ASSERT_FALSE(meterA.PortPath().empty());
  ASSERT_FALSE(meterB.PortPath().empty());
  const std::string ivx = PathOf("rec.ivx"), csv = PathOf("rec.csv");
  WriteAll(csv, "an older file\n");
  QProcess a, b;
  Start(a, {"--record", ivx.c_str(), "--port", meterA.PortPath().c_str()});
  Start(b, {"--record", csv.c_str(), "--port", meterB.PortPath().c_str()});
  AwaitFile(ivx);
  const double firstCheckpoint = NowAsDateTime();
  // Past the first interval of five seconds, so that a later checkpoint must have happened.
  std::this_thread::sleep_for(8s);
  const double killed = NowAsDateTime();
  SignalProcess(a, SIGKILL);
  SignalProcess(b, SIGKILL);
  a.waitForFinished(5000);
  b.waitForFinished(5000);

  const auto record = tdatarec::LoadFromFile(ivx);
  ASSERT_GE(record->Count(), 10);
  EXPECT_EQ(record->ChannelCount(), 3);
  EXPECT_LE(record->Sample(0).DateTime, firstCheckpoint + Second);
  // At most the last five seconds are lost, two more allowed for a loaded machine; checkpoints
  // ten seconds apart would lose all eight.
  EXPECT_GE(record->Sample(record->Count() - 1).DateTime, killed - 7 * Second);

  const auto rows = CompleteRows(csv);
  ASSERT_GE(rows.size(), 10u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), 7u);
  // Every sample up to the kill, all but the last two seconds at worst.
  EXPECT_GE(std::stod(rows.back()[0]), killed - 2 * Second);
  EXPECT_EQ(rows.front()[2], "0.000");
}

TEST_F(RecordSafetyTest, HangupQuitAndBrokenPipeEndTheRecordingWithItsFile) {
  const int stopSignals[] = {SIGHUP, SIGQUIT, SIGPIPE};
  for (const int signal : stopSignals) {
    SCOPED_TRACE(signal);
    const std::string out = PathOf("rec" + std::to_string(signal) + ".txt");
    QProcess process;
    Start(process, {"--record", out.c_str(), "--simulate", "1"});
    AwaitSamples(process);
    SignalProcess(process, signal);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::string text = ReadAll(out);
    EXPECT_EQ(text.rfind("Time\tX\r\n", 0), 0u);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
  }
}

TEST_F(RecordSafetyTest, AFileThatCannotBeWrittenAtTheEndIsKeptInTheStateFolder) {
  const char* kinds[] = {"rec.txt", "rec.ivx", "rec.csv"};
  for (const char* name : kinds) {
    SCOPED_TRACE(name);
    const std::string folder = PathOf("gone");
    fs::create_directories(folder);
    const std::string out = folder + "/" + name;
    QProcess process;
    Start(process, {"--record", out.c_str(), "--simulate", "3"});
    AwaitSamples(process);
    fs::remove_all(folder);
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    const std::string err = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 1) << err;

    const std::string kept = "is kept in ";
    const std::size_t at = err.find(kept);
    ASSERT_NE(at, std::string::npos) << err;
    const std::string path = err.substr(at + kept.size(), err.find('\n', at) - at - kept.size());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(PathOf("state/induvantix")));
    EXPECT_EQ(fs::path(path).extension(), ".ivx");
    const auto record = tdatarec::LoadFromFile(path);
    EXPECT_EQ(record->ChannelCount(), 3);
    EXPECT_GE(record->Count(), 1);
    EXPECT_NE(err.find("(" + std::to_string(record->Count()) + " samples)"), std::string::npos);
    fs::remove(path);
  }
}

// The smallest recording worth keeping: the meter answers once, then is gone for a minute.
TEST_F(RecordSafetyTest, ARecordingOfOneSampleIsKeptWhenItsFileCannotBeWritten) {
  MeterSimProcess meter({"--axes", "3", "--hangup-after", "1", "--hangup-ms", "60000"});
  ASSERT_FALSE(meter.PortPath().empty());
  const std::string folder = PathOf("gone");
  fs::create_directories(folder);
  const std::string out = folder + "/one.txt";
  QProcess process;
  Start(process, {"--record", out.c_str(), "--port", meter.PortPath().c_str()});
  std::string err;
  while (err.find("waiting for the meter") == std::string::npos) {
    ASSERT_TRUE(process.waitForReadyRead(10000)) << err;
    err += ErrorText(process);
  }
  fs::remove_all(folder);
  SignalProcess(process, SIGTERM);
  ASSERT_TRUE(process.waitForFinished(10000));
  err += ErrorText(process);
  EXPECT_EQ(process.exitCode(), 1) << err;
  const std::string path = PathAfter(err, "(1 samples) is kept in ");
  ASSERT_FALSE(path.empty()) << err;
  EXPECT_EQ(tdatarec::LoadFromFile(path)->Count(), 1);
}

TEST_F(RecordSafetyTest, ARecordingReplacesNoFileBeforeTheFirstSample) {
  for (const char* name : {"old.csv", "old.ivx"}) {
    SCOPED_TRACE(name);
    MeterSimProcess meter({"--axes", "1"});
    ASSERT_FALSE(meter.PortPath().empty());
    meter.Command("silent");
    const std::string out = PathOf(name);
    WriteAll(out, "an older file\n");
    QProcess process;
    Start(process, {"--record", out.c_str(), "--port", meter.PortPath().c_str()});
    std::this_thread::sleep_for(1500ms);
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(ReadAll(out), "an older file\n");
  }
}

TEST_F(RecordSafetyTest, ASecondStopSignalStillEndsWithTheWholeFileOfEveryKind) {
  for (const char* name : {"two.ivx", "two.txt", "two.xlsx", "two.csv"}) {
    SCOPED_TRACE(name);
    const std::string out = PathOf(name);
    QProcess process;
    Start(process, {"--record", out.c_str(), "--simulate", "3"});
    AwaitSamples(process);
    // As kill(1) twice does, or timeout(1) signalling the process and then its group: sent at
    // once, the second would merge into the first while that is still pending.
    SignalProcess(process, SIGTERM);
    std::this_thread::sleep_for(20ms);
    SignalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(10000));
    const std::string err = ErrorText(process);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(process.exitCode(), 0) << err;
    ExpectComplete(out);
    // The checkpoint has served once the file is written.
    EXPECT_EQ(Checkpoints(), std::vector<std::string>{});
  }
}

// A repeat of the stop signal that arrives once the file is written, while the process exits,
// must not turn a finished recording into a kill.
TEST_F(RecordSafetyTest, AStopSignalAfterTheFileIsWrittenLeavesTheSuccess) {
  const std::string out = PathOf("late.csv");
  QProcess process;
  Start(process, {"--record", out.c_str(), "--simulate", "3"});
  AwaitSamples(process);
  SignalProcess(process, SIGTERM);
  std::string err;
  while (err.find("wrote ") == std::string::npos) {
    ASSERT_TRUE(process.waitForReadyRead(10000)) << err;
    err += ErrorText(process);
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) SignalProcess(process, signal);
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err;
  EXPECT_EQ(process.exitCode(), 0) << err;
  ExpectComplete(out);
}

TEST_F(RecordSafetyTest, TimeoutEndsTheRecordingWithItsFile) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    const std::string out = PathOf("timed" + std::to_string(run) + ".txt");
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start("timeout", {"--preserve-status", "2", INDUVANTIX_BINARY, "--record", out.c_str(),
                              "--simulate", "3"});
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitCode(), 0) << ErrorText(process);
    ExpectComplete(out);
  }
}

TEST_F(RecordSafetyTest, AThirdStopSignalEndsAtOnceAndSaysWhereTheCheckpointIs) {
  const std::string out = PathOf("three.txt");
  QProcess process;
  Start(process, {"--record", out.c_str(), "--simulate", "3"});
  AwaitSamples(process);
  // Three kinds, since a signal that is already pending does not count twice.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) SignalProcess(process, signal);
  ASSERT_TRUE(process.waitForFinished(10000));
  const std::string err = ErrorText(process);
  EXPECT_THAT(process.exitCode(), testing::AnyOf(128 + SIGTERM, 128 + SIGINT, 128 + SIGHUP)) << err;
  EXPECT_FALSE(fs::exists(out));
  const std::string kept = PathAfter(err, "up to the last checkpoint is in ");
  ASSERT_FALSE(kept.empty()) << err;
  EXPECT_EQ(Checkpoints(), std::vector<std::string>{kept});
  const auto record = tdatarec::LoadFromFile(kept);
  EXPECT_EQ(record->ChannelCount(), 3);
  EXPECT_GE(record->Count(), 1);
}

TEST_F(RecordSafetyTest, KillNineLeavesATextRecordingsCheckpointThatTheNextRunNames) {
  for (const char* name : {"lost.txt", "lost.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string out = PathOf(name);
    QProcess process;
    Start(process, {"--record", out.c_str(), "--simulate", "1"});
    AwaitSamples(process);
    const double firstCheckpoint = NowAsDateTime();
    std::this_thread::sleep_for(7s);
    const double killed = NowAsDateTime();
    SignalProcess(process, SIGKILL);
    process.waitForFinished(5000);
    EXPECT_FALSE(fs::exists(out));

    const std::vector<std::string> left = Checkpoints();
    ASSERT_EQ(left.size(), 1u);
    const auto record = tdatarec::LoadFromFile(left[0]);
    EXPECT_EQ(record->ChannelCount(), 1);
    EXPECT_LE(record->Sample(0).DateTime, firstCheckpoint + Second);
    // Checkpoints every five seconds, two more allowed for a loaded machine.
    EXPECT_GE(record->Sample(record->Count() - 1).DateTime, killed - 7 * Second);

    // The next run says where it is, and leaves it alone.
    QProcess next;
    const std::string other = PathOf("next.csv");
    Start(next, {"--record", other.c_str(), "--simulate", "1", "--duration", "0.5"});
    ASSERT_TRUE(next.waitForFinished(15000));
    const std::string err = ErrorText(next);
    EXPECT_EQ(next.exitCode(), 0) << err;
    EXPECT_EQ(PathAfter(err, "last checkpoint is kept in "), left[0]) << err;
    EXPECT_EQ(Checkpoints(), left);
    fs::remove(left[0]);
  }
}

// The file refused at the first sample although it could be written at the start: made immutable
// meanwhile (root, on a file system with the attribute), then writable again.
TEST_F(RecordSafetyTest, ACsvRecordingSaysWhyItsFirstWriteWasRefusedAndWritesItLater) {
  const std::string out = PathOf("rec.csv");
  WriteAll(out, "an older file\n");
  const auto immutable = [&](bool on) {
    return std::system(
               ("chattr " + std::string(on ? "+i " : "-i ") + out + " 2>/dev/null").c_str()) == 0;
  };
  if (!immutable(true)) GTEST_SKIP() << "cannot make a file immutable here";
  immutable(false);
  // A failed expectation must not leave a file that the test folder's removal cannot delete.
  struct Thaw {
    std::function<bool(bool)> set;
    ~Thaw() { set(false); }
  } const thaw{immutable};
  MeterSimProcess meter({"--axes", "3"});
  ASSERT_FALSE(meter.PortPath().empty());
  meter.Command("silent");
  QProcess process;
  Start(process, {"--record", out.c_str(), "--port", meter.PortPath().c_str()});
  std::string err;
  AwaitMessage(process, err, "meter not responding");
  ASSERT_TRUE(immutable(true));
  meter.Command("talk");
  AwaitMessage(process, err, "recording goes on in memory");
  immutable(false);
  EXPECT_NE(err.find("cannot write " + out + ": Operation not permitted;"), std::string::npos)
      << err;
  AwaitMessage(process, err, " is written again");
  SignalProcess(process, SIGTERM);
  ASSERT_TRUE(process.waitForFinished(10000));
  err += ErrorText(process);
  EXPECT_EQ(process.exitCode(), 0) << err;
  EXPECT_EQ(static_cast<long>(CompleteRows(out).size()), std::stol(PathAfter(err, "wrote ")));
}

// A real full disk: a small tmpfs that a filler file fills up and then frees again.
TEST_F(RecordSafetyTest, ACsvRecordingResumesWhenTheFullDiskHasRoomAgain) {
  const SmallDisk small(PathOf("disk"));
  if (!small.Why().empty()) GTEST_SKIP() << small.Why();
  const std::string& disk = small.Path();
  // One page stays free for the first lines; the filler takes the rest.
  WriteAll(disk + "/room", std::string(4096, 'r'));
  small.Fill("filler");
  fs::remove(disk + "/room");

  MeterSimProcess meter({"--axes", "3", "--readings", "5"});
  ASSERT_FALSE(meter.PortPath().empty());
  const std::string out = disk + "/rec.csv";
  QProcess process;
  Start(process, {"--record", out.c_str(), "--port", meter.PortPath().c_str()});
  std::string err;
  AwaitMessage(process, err, "No space left on device");
  const double fullSince = NowAsDateTime();
  // The file ends with a whole line while the disk is full.
  const std::string full = ReadAll(out);
  EXPECT_TRUE(full.ends_with("\n"));
  std::this_thread::sleep_for(1500ms);
  const double freed = NowAsDateTime();
  fs::remove(disk + "/filler");
  AwaitMessage(process, err, " is written again");
  std::this_thread::sleep_for(1s);
  SignalProcess(process, SIGTERM);
  ASSERT_TRUE(process.waitForFinished(10000));
  err += ErrorText(process);
  EXPECT_EQ(process.exitCode(), 0) << err;
  const std::string written = "wrote ";
  const long count = std::stol(PathAfter(err, written));

  // Every sample once and in order, those of the time the disk was full included.
  const auto rows = CompleteRows(out);
  ASSERT_EQ(static_cast<long>(rows.size()), count);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_GE(std::stod(rows[i][2]), std::stod(rows[i - 1][2])) << i;
  }
  const long whileFull = std::count_if(rows.begin(), rows.end(), [&](const auto& row) {
    const double when = std::stod(row[0]);
    return when > fullSince && when < freed;
  });
  EXPECT_GE(whileFull, 2) << err;
  EXPECT_TRUE(ReadAll(out).ends_with("\n"));
}

}  // namespace
