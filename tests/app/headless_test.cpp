#include "app/command_line.h"
#include "app/file_modes.h"
#include "app/recorder.h"
#include "app/recording_checkpoint.h"
#include "app/recording_progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "export_test_support.h"
#include "records/datarec.h"
#include "support/process_signal.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string err;
  std::string out;
};

class HeadlessTest : public export_test::ExportTest {
 protected:
  // The program in the C locale, so that its separators are "." and ":", and in UTC.
  static void Start(QProcess& process, const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    env.insert("TZ", "UTC0");
    process.setProcessEnvironment(env);
    process.start(INDUVANTIX_BINARY, args);
    ASSERT_TRUE(process.waitForStarted(5000));
  }
  static RunResult Finish(QProcess& process) {
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError().toStdString(),
            process.readAllStandardOutput().toStdString()};
  }
  static RunResult Execute(const QStringList& args) {
    QProcess process;
    Start(process, args);
    return Finish(process);
  }

  // A three-axis record file with five samples a quarter second apart.
  static void SaveSampleRecord(const std::string& path) {
    auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
    for (int i = 0; i < 5; ++i) {
      record->AddSample(TSample{45000.5 + i * 0.25 / 86400, {12.34 * i, -0.5, 9999999}});
    }
    record->SaveToFile(path);
  }
};

TEST_F(HeadlessTest, ConvertWritesEachKindAsTheExportsDo) {
  const std::string in = PathOf("in.ivx");
  SaveSampleRecord(in);

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("copy.IVX").c_str()}).exitCode, 0);
  EXPECT_EQ(ReadAll(PathOf("copy.IVX")), ReadAll(in));

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("out.txt").c_str()}).exitCode, 0);
  EXPECT_EQ(
      ReadAll(PathOf("out.txt")),
      "Time\tX\tY\tZ\r\n"
      "00:00:00.000\t 0.00000000000000E+0000\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:00.250\t 1.23400000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:00.500\t 2.46800000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:00.750\t 3.70200000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006\r\n"
      "00:00:01.000\t 4.93600000000000E+0001\t-5.00000000000000E-0001\t 9.99999900000000E+0006"
      "\r\n");

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("out.csv").c_str()}).exitCode, 0);
  EXPECT_EQ(ReadAll(PathOf("out.csv")),
            "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT\n"
            "2023-03-15T12:00:00.000+00:00,0.000,0,-0.5,,\n"
            "2023-03-15T12:00:00.250+00:00,0.250,12.34,-0.5,,\n"
            "2023-03-15T12:00:00.500+00:00,0.500,24.68,-0.5,,\n"
            "2023-03-15T12:00:00.750+00:00,0.750,37.019999999999996,-0.5,,\n"
            "2023-03-15T12:00:01.000+00:00,1.000,49.36,-0.5,,\n");

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("out.xlsx").c_str()}).exitCode, 0);
  QProcess unzip;
  unzip.start("unzip", {"-p", PathOf("out.xlsx").c_str(), "xl/worksheets/sheet1.xml"});
  ASSERT_TRUE(unzip.waitForStarted(5000)) << "unzip is missing (scripts/setup.sh installs it)";
  ASSERT_TRUE(unzip.waitForFinished(10000));
  ASSERT_EQ(unzip.exitCode(), 0);
  const std::string sheet = unzip.readAllStandardOutput().toStdString();
  EXPECT_NE(sheet.find("<c r=\"D1\" t=\"inlineStr\"><is><t>Z</t></is></c>"), std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"B3\"><v>12.34</v>"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<c r=\"D6\"><v>9999999</v>"), std::string::npos) << sheet;
}

TEST_F(HeadlessTest, ConvertFailuresGiveOneLineWithTheReasonAndNoFile) {
  const std::string good = PathOf("good.ivx");
  SaveSampleRecord(good);
  const std::string bytes = ReadAll(good);
  WriteAll(PathOf("cut.ivx"), bytes.substr(0, bytes.size() - 1));
  WriteAll(PathOf("text.ivx"), "Time\tX\r\n");
  fs::create_directory(PathOf("folder.ivx"));
  const auto load = [this](const char* name, const std::string& reason) {
    return "induvantix: Cannot load " + PathOf(name) + ": " + reason + "\n";
  };
  const auto save = [this](const char* name, const std::string& reason) {
    return "induvantix: Cannot save " + PathOf(name) + ": " + reason + "\n";
  };
  const struct {
    std::string in, out, message;
  } cases[] = {
      {PathOf("missing.ivx"), PathOf("a.txt"), load("missing.ivx", "no such file or directory")},
      {PathOf("cut.ivx"), PathOf("b.txt"),
       load("cut.ivx", "damaged record file (it is cut short)")},
      {PathOf("text.ivx"), PathOf("c.xlsx"), load("text.ivx", "not a record file")},
      {PathOf("folder.ivx"), PathOf("c.png"), load("folder.ivx", "is a directory")},
      {PathOf("fifo.ivx"), PathOf("g.txt"), load("fifo.ivx", "not a regular file")},
      {good, PathOf("d.doc"),
       "induvantix: " + PathOf("d.doc") +
           ": unknown kind of file (use .ivx, .txt, .xlsx or .csv)\n"},
      {good, PathOf("no/e.txt"), save("no/e.txt", "no such file or directory")},
      {good, PathOf("no/f.xlsx"), save("no/f.xlsx", "no such file or directory")},
      {good, PathOf("no/h.png"), save("no/h.png", "no such file or directory")},
      {good, PathOf("folder.ivx"), save("folder.ivx", "is a directory")},
  };
  // Opening a FIFO for reading would wait for a writer; the program must refuse it at once.
  ASSERT_EQ(::mkfifo(PathOf("fifo.ivx").c_str(), 0600), 0);
  for (const auto& c : cases) {
    const RunResult run = Execute({"--convert", c.in.c_str(), c.out.c_str()});
    EXPECT_EQ(run.exitCode, 1) << c.in << " -> " << c.out;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(fs::exists(c.out), c.out == PathOf("folder.ivx")) << c.out;
  }
}

// Output that does not arrive is a failure: a full disk, or a reader that went away.
TEST_F(HeadlessTest, StandardOutputThatCannotBeWrittenFailsWithTheReason) {
  const std::string in = PathOf("in.ivx");
  SaveSampleRecord(in);
  const struct {
    QStringList args;
    std::string message;
  } cases[] = {
      {{"--stats", in.c_str()}, "cannot write the statistics"},
      {{"--help"}, "cannot write to standard output"},
      {{"--version"}, "cannot write to standard output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess full;
    full.setStandardOutputFile("/dev/full");
    Start(full, c.args);
    const RunResult run = Finish(full);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "induvantix: " + c.message + ": no space left on device\n");

    // A closed pipe: the usual end by SIGPIPE, or with SIGPIPE ignored the error.
    for (const bool ignored : {false, true}) {
      int out[2], err[2];
      ASSERT_EQ(::pipe(out), 0);
      ASSERT_EQ(::pipe(err), 0);
      ::close(out[0]);
      const pid_t child = ::fork();
      if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
        std::vector<std::string> args = {INDUVANTIX_BINARY};
        for (const QString& a : c.args) args.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
      }
      ::close(out[1]);
      ::close(err[1]);
      std::string text;
      char buffer[512];
      for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
      ::close(err[0]);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (ignored) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(text, "induvantix: " + c.message + ": broken pipe\n");
      } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status << text;
      }
    }
  }
}

// Data reaches the disk before a save counts as done: a sync that fails is a failed save that
// leaves the earlier file as it was, on the rename path and when writing in place.
TEST_F(HeadlessTest, ASaveWhoseSyncFailsIsAFailedSave) {
  const std::string in = PathOf("in.ivx");
  SaveSampleRecord(in);
  const std::string earlier = std::string(100000, 'e') + "\n";
  int n = 0;
  for (const char* ext : {".ivx", ".txt", ".xlsx", ".csv", ".png"}) {
    for (const char* kind : {"new", "existing", "hard-linked"}) {
      SCOPED_TRACE(std::string(kind) + ext);
      const std::string out = PathOf(kind + std::to_string(n++) + ext);
      const std::string other = out + ".other";
      if (kind != std::string("new")) WriteAll(out, earlier);
      if (kind == std::string("hard-linked")) fs::create_hard_link(out, other);
      const auto before = Entries();
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("LC_ALL", "C");
      env.insert("LD_PRELOAD", FAIL_SYNC_LIBRARY);
      env.insert("IVX_FAIL_SYNC", "fsync");
      env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
      process.setProcessEnvironment(env);
      process.start(INDUVANTIX_BINARY, {"--convert", in.c_str(), out.c_str()});
      const RunResult run = Finish(process);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_TRUE(run.err.ends_with("induvantix: Cannot save " + out + ": input/output error\n"))
          << run.err;
      EXPECT_EQ(Entries(), before);
      if (kind != std::string("new")) {
        EXPECT_EQ(ReadAll(out), earlier);
      }
      if (kind == std::string("hard-linked")) {
        EXPECT_EQ(ReadAll(other), earlier);
      }
    }
  }
}

// A save over an existing file puts a new file in its place: a program that has the old one open
// keeps reading it whole, however the file system answers when the new file's absent ACL is
// removed (ext4 reports success, FUSE file systems ENODATA).
TEST_F(HeadlessTest, ASaveOverAnExistingFileReplacesItAndAReaderKeepsTheEarlierOne) {
  const std::string in = PathOf("in.ivx");
  SaveSampleRecord(in);
  const std::string earlier = std::string(100000, 'e') + "\n";
  int n = 0;
  for (const bool fuseLike : {false, true}) {
    for (const char* ext : {".ivx", ".txt", ".xlsx", ".csv", ".png"}) {
      SCOPED_TRACE(std::string(fuseLike ? "ENODATA for a missing ACL, " : "ext4, ") + ext);
      const std::string out = PathOf("out" + std::to_string(n++) + ext);
      WriteAll(out, earlier);
      struct stat before {};
      ASSERT_EQ(::stat(out.c_str(), &before), 0);
      std::ifstream reader(out, std::ios::binary);
      const std::size_t entries = Entries().size();
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("LC_ALL", "C");
      if (fuseLike) {
        env.insert("LD_PRELOAD", REMOVEXATTR_ENODATA_LIBRARY);
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
      }
      process.setProcessEnvironment(env);
      process.start(INDUVANTIX_BINARY, {"--convert", in.c_str(), out.c_str()});
      const RunResult run = Finish(process);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      struct stat after {};
      ASSERT_EQ(::stat(out.c_str(), &after), 0);
      EXPECT_NE(after.st_ino, before.st_ino);
      EXPECT_NE(ReadAll(out), earlier);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), earlier);
      EXPECT_EQ(Entries().size(), entries);
    }
  }
}

// A CSV recording is synced as it goes: when that fails the user hears of it at once, and the
// recording does not end as a success.
TEST_F(HeadlessTest, ACsvRecordingWhoseSyncFailsSaysSo) {
  const std::string out = PathOf("rec.csv");
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LC_ALL", "C");
  env.insert("XDG_STATE_HOME", QString::fromStdString(PathOf("state")));
  env.insert("LD_PRELOAD", FAIL_SYNC_LIBRARY);
  env.insert("IVX_FAIL_SYNC", "fdatasync");
  env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
  process.setProcessEnvironment(env);
  process.start(INDUVANTIX_BINARY, {"--record", out.c_str(), "--simulate", "1", "--duration", "3"});
  const RunResult run = Finish(process);
  EXPECT_NE(run.exitCode, 0);
  std::string lower = run.err;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_NE(run.err.find(out), std::string::npos) << run.err;
  EXPECT_NE(lower.find("input/output error"), std::string::npos) << run.err;
}

TEST_F(HeadlessTest, ConvertDrawsTheChartAsPngOrSvgWithoutADisplay) {
  const std::string in = PathOf("in.ivx");
  auto record = tdatarec::CreateEmpty(3, 0, 20, 1);  // -20 .. +20 mT
  for (int i = 0; i <= 60; ++i) record->AddSample(TSample{45000.5 + i / 86400.0, {10, 0, -10}});
  record->SaveToFile(in);

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  process.setProcessEnvironment(env);
  process.start(INDUVANTIX_BINARY, {"--convert", in.c_str(), PathOf("chart.png").c_str()});
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  QImage image(QString::fromStdString(PathOf("chart.png")));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 2 * 638);
  EXPECT_GT(image.height(), 2 * 199);
  int green = 0, red = 0, blue = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      green += c == qRgb(0, 128, 0);
      red += c == qRgb(255, 0, 0);
      blue += c == qRgb(0, 0, 255);
    }
  }
  // Three level traces, each 60 s at 8 pixels a second, green above red above blue.
  EXPECT_GT(green, 400);
  EXPECT_GT(red, 400);
  EXPECT_GT(blue, 400);

  ASSERT_EQ(
      Execute({"--convert", in.c_str(), PathOf("small.png").c_str(), "--size", "700x250"}).exitCode,
      0);
  EXPECT_EQ(QImage(QString::fromStdString(PathOf("small.png"))).size(), QSize(700, 250));

  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("chart.svg").c_str()}).exitCode, 0);
  const std::string svg = ReadAll(PathOf("chart.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("stroke=\"#0000ff\""), std::string::npos);
  // Titled by the record's name, as the window names the same file once loaded: no extension.
  EXPECT_NE(svg.find("<title>in  2023-03-15 12:00:00</title>"), std::string::npos)
      << svg.substr(0, 400);
  EXPECT_EQ(svg.find("in.ivx"), std::string::npos);

  // An unreadable input or an output that cannot be written: one line, no file.
  RunResult run = Execute({"--convert", PathOf("missing.ivx").c_str(), PathOf("a.png").c_str()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_FALSE(fs::exists(PathOf("a.png")));
  run = Execute({"--convert", in.c_str(), PathOf("no/such/folder/b.svg").c_str()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// 45000.5 is 2023-03-15 12:00: with --clock-time the time axis reads 12:00:00 where it read
// 00:00:00, and the date stands above the plot; the traces stay where they were.
TEST_F(HeadlessTest, ConvertWithClockTimeLabelsTheTimeAxisWithTheTimeOfDay) {
  const std::string in = PathOf("in.ivx");
  auto record = tdatarec::CreateEmpty(1, 0, 20, 1);
  for (int i = 0; i <= 60; ++i) record->AddSample(TSample{45000.5 + i / 86400.0, {10}});
  record->SaveToFile(in);
  ASSERT_EQ(Execute({"--convert", in.c_str(), PathOf("plain.png").c_str()}).exitCode, 0);
  ASSERT_EQ(
      Execute({"--convert", in.c_str(), PathOf("clock.png").c_str(), "--clock-time"}).exitCode, 0);
  const QImage plain(QString::fromStdString(PathOf("plain.png")));
  const QImage clock(QString::fromStdString(PathOf("clock.png")));
  ASSERT_EQ(plain.size(), clock.size());
  // Rows that differ: only in the time labels' band below the plot and the date's above it.
  int above = 0, plot = 0, below = 0;
  const int third = plain.height() / 3;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      if (plain.pixel(x, y) == clock.pixel(x, y)) continue;
      (y < third / 2 ? above : y < plain.height() - third / 2 ? plot : below) += 1;
    }
  }
  EXPECT_GT(above, 0);
  EXPECT_EQ(plot, 0);
  EXPECT_GT(below, 0);
  // Only with a chart image.
  const RunResult run =
      Execute({"--convert", in.c_str(), PathOf("out.csv").c_str(), "--clock-time"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("--clock-time only goes with --convert to a .png or .svg file"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(PathOf("out.csv")));
}

TEST_F(HeadlessTest, StatsPrintsTheTableOfTheStoredViewOrOfEverySample) {
  const std::string in = PathOf("view.ivx");
  constexpr double Inf = std::numeric_limits<double>::infinity();
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  const double values[5][3] = {
      {100, 100, -100}, {1, -7, 2}, {7, 1, 2}, {9999999, Inf, 2}, {-50, 0, 0}};
  for (int i = 0; i < 5; ++i) {
    record->AddSample(TSample{45000.5 + i / 86400.0, {values[i][0], values[i][1], values[i][2]}});
  }
  // The stored view window holds the samples at 1, 2 and 3 seconds.
  record->SetViewStart(0.5 / 86400);
  record->SetViewEnd(3.5 / 86400);
  record->SaveToFile(in);

  const RunResult view = Execute({"--stats", in.c_str()});
  ASSERT_EQ(view.exitCode, 0) << view.err;
  EXPECT_EQ(view.err, "");
  EXPECT_EQ(view.out,
            "channel\tcount\tmin\tmin_time\tmax\tmax_time\tmean\tstd\trms\tpeak_to_peak\t"
            "left_out\n"
            "x\t2\t1\t00:00:01.000\t7\t00:00:02.000\t4\t3\t5\t6\t1\n"
            "y\t2\t-7\t00:00:01.000\t1\t00:00:02.000\t-3\t4\t5\t8\t1\n"
            "z\t3\t2\t00:00:01.000\t2\t00:00:01.000\t2\t0\t2\t0\t0\n"
            "magnitude\t2\t7.3484692283495345\t00:00:01.000\t7.3484692283495345\t00:00:01.000\t"
            "7.3484692283495345\t0\t7.3484692283495345\t0\t1\n");

  const RunResult whole = Execute({"--stats", in.c_str(), "--whole"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.out.find("\nx\t4\t-50\t00:00:04.000\t100\t00:00:00.000\t14.5\t"),
            std::string::npos)
      << whole.out;
  EXPECT_NE(whole.out.find("\nz\t5\t-100\t00:00:00.000\t2\t00:00:01.000\t"), std::string::npos)
      << whole.out;

  WriteAll(PathOf("no-record.ivx"), "Time\tX\r\n");
  for (const auto& [bad, reason] : {std::pair{PathOf("missing.ivx"), "no such file or directory"},
                                    std::pair{PathOf("no-record.ivx"), "not a record file"}}) {
    const RunResult run = Execute({"--stats", bad.c_str()});
    EXPECT_EQ(run.exitCode, 1) << bad;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "induvantix: Cannot load " + bad + ": " + reason + "\n");
  }
}

// --stats in another unit and against limits: the statistics come first as without them; a
// value equal to a limit is inside, and a limit typed in G meets a reading in mT exactly.
TEST_F(HeadlessTest, StatsInAUnitAndAgainstLimitsSayPassOrFailAndExitWithThree) {
  const std::string in = PathOf("limits.ivx");
  auto record = tdatarec::CreateEmpty(1, 0, 20, 0);
  const double xs[] = {0.05, 0.07, 0.07, -0.5, 0.02};
  for (int i = 0; i < 5; ++i) record->AddSample(TSample{45000.5 + i / 86400.0, {xs[i]}});
  // The stored view holds the samples at 3 and 4 seconds.
  record->SetViewStart(2.5 / 86400);
  record->SetViewEnd(4.5 / 86400);
  record->SaveToFile(in);
  const QString file = QString::fromStdString(in);

  const RunResult whole = Execute({"--stats", file, "--whole"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(Execute({"--stats", file, "--whole", "--unit", "mT"}).out, whole.out);
  const RunResult gauss = Execute({"--stats", file, "--whole", "--unit", "G"});
  ASSERT_EQ(gauss.exitCode, 0) << gauss.err;
  EXPECT_TRUE(gauss.out.starts_with(
      "channel\tcount\tmin_G\tmin_time\tmax_G\tmax_time\tmean_G\tstd_G\trms_G\tpeak_to_peak_G\t"
      "left_out\n"
      "x\t5\t-5\t00:00:03.000\t0.7\t00:00:01.000\t"))
      << gauss.out;
  const RunResult view = Execute({"--stats", file});
  ASSERT_EQ(view.exitCode, 0) << view.err;

  const std::string heading = "channel\tlower\tupper\tresult\toutside\toutside_s\texcursions\n";
  const std::string headingG =
      "channel\tlower_G\tupper_G\tresult\toutside\toutside_s\texcursions\n";
  const struct {
    QStringList args;
    const std::string& statistics;
    int exitCode;
    std::string limits;
  } cases[] = {
      {{"--whole", "--limits", "x=-0.5..0.07"},
       whole.out,
       0,
       heading + "x\t-0.5\t0.07\tpass\t0\t0.000\t0\n"},
      {{"--whole", "--limits", "x=-0.5..0.069"},
       whole.out,
       3,
       heading + "x\t-0.5\t0.069\tfail\t2\t1.000\t1\n"},
      {{"--whole", "--limits", "x=-0.49.."},
       whole.out,
       3,
       heading + "x\t-0.49\t\tfail\t1\t0.000\t1\n"},
      {{"--whole", "--unit", "G", "--limits", "x=-5..0.7"},
       gauss.out,
       0,
       headingG + "x\t-5\t0.7\tpass\t0\t0.000\t0\n"},
      {{"--whole", "--unit", "G", "--limits", "x=-5..0.69"},
       gauss.out,
       3,
       headingG + "x\t-5\t0.69\tfail\t2\t1.000\t1\n"},
      {{"--limits", "x=-0.5..0.069"}, view.out, 0, heading + "x\t-0.5\t0.069\tpass\t0\t0.000\t0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const RunResult run = Execute(QStringList{"--stats", file} + c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, c.statistics + "\n" + c.limits);
  }

  // A channel the record does not have is a command that cannot be done, said before any table.
  const RunResult missing = Execute({"--stats", file, "--limits", "x=..1,y=..1"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "induvantix: --limits names y, but " + in + " has one axis\n");
}

// --unit changes a CSV file only: in G each value is the mT file's with the decimal point moved
// one place (37.019999999999996 mT, 12.34 * 3 in doubles, gives the double nearest to
// 370.19999999999996, whose shortest text is 370.19999999999993); mT writes the same bytes as no
// unit; a .txt file stores mT and is refused.
TEST_F(HeadlessTest, ConvertWritesACsvFileInTheUnitAndRefusesTheUnitForOtherKinds) {
  const std::string in = PathOf("in.ivx");
  SaveSampleRecord(in);
  const QString file = QString::fromStdString(in);
  ASSERT_EQ(Execute({"--convert", file, PathOf("mT.csv").c_str()}).exitCode, 0);
  ASSERT_EQ(Execute({"--convert", file, PathOf("unit-mT.csv").c_str(), "--unit", "mT"}).exitCode,
            0);
  EXPECT_EQ(ReadAll(PathOf("unit-mT.csv")), ReadAll(PathOf("mT.csv")));
  const RunResult gauss = Execute({"--convert", file, PathOf("G.csv").c_str(), "--unit", "G"});
  ASSERT_EQ(gauss.exitCode, 0) << gauss.err;
  EXPECT_EQ(ReadAll(PathOf("G.csv")),
            "time,elapsed_s,x_G,y_G,z_G,magnitude_G\n"
            "2023-03-15T12:00:00.000+00:00,0.000,0,-5,,\n"
            "2023-03-15T12:00:00.250+00:00,0.250,123.4,-5,,\n"
            "2023-03-15T12:00:00.500+00:00,0.500,246.8,-5,,\n"
            "2023-03-15T12:00:00.750+00:00,0.750,370.19999999999993,-5,,\n"
            "2023-03-15T12:00:01.000+00:00,1.000,493.6,-5,,\n");

  const RunResult text = Execute({"--convert", file, PathOf("G.txt").c_str(), "--unit", "G"});
  EXPECT_EQ(text.exitCode, 2);
  EXPECT_TRUE(text.err.starts_with("induvantix: --unit only goes with a .csv file; " +
                                   PathOf("G.txt") + " stores mT\n"))
      << text.err;
  EXPECT_FALSE(fs::exists(PathOf("G.txt")));
}

// Each excursion is said on stderr when it ends, one still open when the recording ends too, and
// a broken limit makes the written recording's exit status 3; limits kept give 0.
TEST_F(HeadlessTest, RecordSaysEachExcursionAndExitsWithThreeWhenALimitWasBroken) {
  // The simulated X swings through ±120 mT every 4 s, so within 2.5 s it goes from above +1 mT to
  // below -1 mT or back at least once: one excursion ends while recording, one is open at the end.
  const std::string out = PathOf("rec.csv");
  const RunResult broken = Execute(
      {"--record", out.c_str(), "--simulate", "1", "--duration", "2.5", "--limits", "x=-1..1"});
  ASSERT_EQ(broken.exitCode, 3) << broken.err;
  const std::regex line(
      "induvantix: limit broken: x (above 1|below -1) mT from "
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} to "
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\((\\d+) samples?"
      "(, still outside at the end)?\\), (highest|lowest) -?\\d+(\\.\\d+)? mT");
  std::istringstream lines(broken.err);
  std::vector<std::string> texts;
  for (std::string l; std::getline(lines, l);) {
    if (l.find("limit broken") != std::string::npos) texts.push_back(l);
  }
  ASSERT_GE(texts.size(), 2u) << broken.err;
  long outside = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(texts[i], m, line)) << texts[i];
    outside += std::stol(m[2]);
    // Only the last one is still open at the end, and an excursion above has its highest value.
    EXPECT_EQ(m[3].matched, i + 1 == texts.size()) << texts[i];
    EXPECT_EQ(m[1].str() == "above 1", m[4].str() == "highest") << texts[i];
  }
  const std::string csv = ReadAll(out);
  const long written = std::count(csv.begin(), csv.end(), '\n') - 1;
  EXPECT_LE(outside, written);
  EXPECT_TRUE(broken.err.ends_with("induvantix: wrote " + std::to_string(written) + " samples to " +
                                   out + "\n"))
      << broken.err;

  const RunResult kept = Execute(
      {"--record", out.c_str(), "--simulate", "1", "--duration", "1", "--limits", "x=-1000..1000"});
  EXPECT_EQ(kept.exitCode, 0) << kept.err;
  EXPECT_EQ(kept.err.find("limit broken"), std::string::npos) << kept.err;
}

// A CSV recording in G: the columns carry the unit, each reading keeps the meter's digits (two
// decimals in mT at most, so one in G), and the excursions are said in G too.
TEST_F(HeadlessTest, RecordWritesACsvFileAndItsExcursionsInTheUnit) {
  const std::string out = PathOf("rec.csv");
  const RunResult run = Execute({"--record", out.c_str(), "--simulate", "3", "--duration", "1",
                                 "--unit", "G", "--limits", "y=..-100000"});
  ASSERT_EQ(run.exitCode, 3) << run.err;
  std::istringstream csv(ReadAll(out));
  std::string row;
  std::getline(csv, row);
  EXPECT_EQ(row, "time,elapsed_s,x_G,y_G,z_G,magnitude_G");
  const std::regex reading("-?\\d+(\\.\\d)?");
  int rows = 0;
  while (std::getline(csv, row)) {
    ++rows;
    std::vector<std::string> fields;
    std::istringstream split(row);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 6u) << row;
    for (int c = 2; c < 5; ++c) EXPECT_TRUE(std::regex_match(fields[c], reading)) << row;
  }
  EXPECT_GE(rows, 1);
  const std::regex said("(^|\n)induvantix: limit broken: y above -100000 G from .* \\(" +
                        std::to_string(rows) +
                        " samples?, still outside at the end\\), highest -?\\d+(\\.\\d)? G\n");
  EXPECT_TRUE(std::regex_search(run.err, said)) << run.err;

  // The same recording to a .txt file, which stores mT, is refused before it starts.
  const RunResult text = Execute(
      {"--record", PathOf("rec.txt").c_str(), "--simulate", "3", "--duration", "1", "--unit", "G"});
  EXPECT_EQ(text.exitCode, 2);
  EXPECT_FALSE(fs::exists(PathOf("rec.txt")));
}

TEST_F(HeadlessTest, RecordWithDurationWritesTheSimulatedSamples) {
  const std::string out = PathOf("rec.ivx");
  const RunResult run = Execute({"--record", out.c_str(), "--simulate", "3", "--duration", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto record = tdatarec::LoadFromFile(out);
  EXPECT_EQ(record->ChannelCount(), 3);
  EXPECT_GE(record->Count(), 1);
  EXPECT_NE(run.err.find("wrote " + std::to_string(record->Count()) + " samples"),
            std::string::npos)
      << run.err;
}

TEST_F(HeadlessTest, InterruptedRecordingKeepsEverySample) {
  const std::string out = PathOf("rec.txt");
  QProcess process;
  process.setReadChannel(QProcess::StandardError);
  Start(process, {"--record", out.c_str(), "--simulate", "1"});
  std::string err;
  while (err.find("one axis") == std::string::npos) {
    ASSERT_TRUE(process.waitForReadyRead(10000)) << err;
    err += process.readAllStandardError().toStdString();
  }
  // A few samples arrive while the meter answers a few times per second.
  process.waitForFinished(1000);
  SignalProcess(process, SIGINT);
  const RunResult run = Finish(process);
  ASSERT_EQ(run.exitCode, 0) << err << run.err;

  const std::string text = ReadAll(out);
  ASSERT_EQ(text.rfind("Time\tX\r\n", 0), 0u);
  const long lines = std::count(text.begin(), text.end(), '\n');
  EXPECT_GE(lines, 2);
  EXPECT_NE(run.err.find("wrote " + std::to_string(lines - 1) + " samples"), std::string::npos)
      << run.err;
}

TEST_F(HeadlessTest, RecordRefusesAnOutputItCannotWriteBeforeRecording) {
  for (const std::string& out : {PathOf("rec.doc"), PathOf("missing/rec.ivx")}) {
    const RunResult run = Execute({"--record", out.c_str(), "--simulate", "1", "--duration", "60"});
    EXPECT_EQ(run.exitCode, 1) << out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // Two outputs: neither wins.
  const RunResult twice = Execute({"--record", PathOf("a.ivx").c_str(), "--record",
                                   PathOf("b.ivx").c_str(), "--simulate", "1", "--duration", "1"});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_TRUE(twice.err.starts_with("induvantix: --record is given twice\n")) << twice.err;
  EXPECT_TRUE(Entries().empty());
}

// The modes' errors, in-process: the exit code and the one line on the stream they are given.
TEST_F(HeadlessTest, ModesSayTheirErrorsOnTheStreamTheyAreGiven) {
  const std::string good = PathOf("good.ivx");
  SaveSampleRecord(good);
  std::ostringstream err;
  EXPECT_EQ(RunConvert(good, PathOf("d.XLS"), {'.', ':'}, err), 1);
  EXPECT_EQ(err.str(), "induvantix: " + PathOf("d.XLS") +
                           ": unknown kind of file (use .ivx, .txt, .xlsx or .csv)\n");
  EXPECT_FALSE(fs::exists(PathOf("d.XLS")));

  err.str("");
  EXPECT_EQ(RunConvert(PathOf("missing.ivx"), PathOf("a.csv"), {'.', ':'}, err), 1);
  EXPECT_EQ(err.str(),
            "induvantix: Cannot load " + PathOf("missing.ivx") + ": no such file or directory\n");

  err.str("");
  EXPECT_EQ(RunConvert(good, PathOf("no/a.csv"), {'.', ':'}, err), 1);
  EXPECT_EQ(err.str(),
            "induvantix: Cannot save " + PathOf("no/a.csv") + ": no such file or directory\n");

  // A stream that takes nothing: the statistics are not written, and no errno tells why.
  err.str("");
  std::ostream refusing(nullptr);
  EXPECT_EQ(RunStats(good, false, refusing, err), 1);
  EXPECT_EQ(err.str(), "induvantix: cannot write the statistics: input/output error\n");
  std::ostringstream out;
  err.str("");
  EXPECT_EQ(RunStats(good, true, out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(out.str().starts_with("channel\tcount\t")) << out.str();

  // --record refuses an output it cannot write before it records anything.
  char name[] = "induvantix";
  char* argv[] = {name, nullptr};
  int argc = 1;
  for (const auto& [file, message] :
       {std::pair{PathOf("rec.doc"),
                  PathOf("rec.doc") + ": unknown kind of file (use .ivx, .txt, .xlsx or .csv)"},
        std::pair{PathOf("no/rec.csv"),
                  "cannot write " + PathOf("no/rec.csv") + ": no such file or directory"}}) {
    CommandLine commandLine;
    commandLine.recordOut = file;
    commandLine.simulateAxes = 1;
    err.str("");
    EXPECT_EQ(RunRecord(commandLine, argc, argv, err, false), 1);
    EXPECT_EQ(err.str(), "induvantix: " + message + "\n");
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"good.ivx"});
}

// Checkpoints are reported only when their run is gone and they are plain files.
TEST_F(HeadlessTest, LeftCheckpointsAreThoseOfEndedRunsOnly) {
  const std::string folder = PathOf("state/induvantix");
  fs::create_directories(folder);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string ended = "rec-20260101-120000." + std::to_string(gone) + ".checkpoint.ivx";
  const std::string running =
      "rec-20260101-120000." + std::to_string(::getpid()) + ".checkpoint.ivx";
  WriteAll(folder + "/" + ended, "x");
  WriteAll(folder + "/" + running, "x");
  WriteAll(folder + "/a-" + ended, "x");
  WriteAll(folder + "/rec." + std::to_string(gone) + ".ivx", "x");
  fs::create_directory(folder + "/b-" + ended);
  fs::create_symlink(folder + "/" + ended, folder + "/c-" + ended);

  EXPECT_EQ(LeftCheckpoints(folder),
            (std::vector<std::string>{folder + "/a-" + ended, folder + "/" + ended}));
  EXPECT_TRUE(LeftCheckpoints(PathOf("none")).empty());

  ::setenv("XDG_STATE_HOME", PathOf("state").c_str(), 1);
  std::ostringstream err;
  ReportLeftCheckpoints(err);
  ::unsetenv("XDG_STATE_HOME");
  const std::string said =
      "induvantix: an earlier recording ended before its file was written; what it had recorded "
      "up to its last checkpoint is kept in ";
  EXPECT_EQ(err.str(), said + folder + "/a-" + ended + "\n" + said + folder + "/" + ended + "\n");
}

// A name of no known kind is refused with the reason and nothing is written, whichever caller
// forgot to check the name first.
TEST(WriteRecord, RefusesANameOfNoKnownKindAndWritesNothing) {
  const fs::path dir = fs::temp_directory_path() / "ivx_write_record_test";
  fs::create_directories(dir);
  auto record = tdatarec::CreateEmpty(1, 0, 20, 0);
  record->AddSample(TSample{45000.5, {1.5}});
  std::ostringstream err;
  for (const char* name : {"notes.doc", "no_extension", "chart.png"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    const auto reason = WriteRecord(*record, path, {}, err);
    ASSERT_TRUE(reason.has_value());
    EXPECT_NE(reason->find("unknown kind of file"), std::string::npos) << *reason;
    EXPECT_FALSE(fs::exists(path));
  }
  fs::remove_all(dir);
}

// The progress line's elapsed time, hours going on past a day.
TEST(ElapsedTime, IsHoursMinutesAndSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},    {0.99, "00:00:00"},  {59, "00:00:59"},    {59.9, "00:00:59"},
      {60, "00:01:00"},   {61, "00:01:01"},    {3599, "00:59:59"},  {3600, "01:00:00"},
      {3661, "01:01:01"}, {86399, "23:59:59"}, {90061, "25:01:01"}, {360000, "100:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(ElapsedTime(c.seconds), c.text) << c.seconds;
}

}  // namespace

// Chart images take the decimal separator of the user's locale, but only one that is one byte: a
// locale whose separator is not ASCII (Persian's U+066B) keeps the full stop.
TEST_F(HeadlessTest, ChartImagesTakeTheLocalesDecimalSeparatorWhenItIsAscii) {
  const std::string in = PathOf("small.ivx");
  // A fixed range of 0..2 mT: its value labels lie 0.5 mT apart.
  auto record = tdatarec::CreateEmpty(1, 0, 2, 7);
  for (int i = 0; i < 5; ++i) record->AddSample(TSample{45000.5 + i * 0.25 / 86400, {0.1 * i}});
  record->SaveToFile(in);
  const struct {
    const char* locale;
    const char* label;
  } cases[] = {{"C", ">0.5<"}, {"de_DE.UTF-8", ">0,5<"}, {"fa_IR.UTF-8", ">0.5<"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const std::string out = PathOf(std::string("locale-") + c.locale + ".svg");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", c.locale);
    process.setProcessEnvironment(env);
    process.start(INDUVANTIX_BINARY, {"--convert", in.c_str(), out.c_str()});
    const RunResult run = Finish(process);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(ReadAll(out).find(c.label), std::string::npos);
  }
}
