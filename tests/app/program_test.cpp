// The built program run as a user runs it: its exit codes, what it prints where, a serial meter
// on a pseudo-terminal, a terminal or a pipe on stderr, and the locale of its environment.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "meter_sim_process.h"

namespace {

using namespace std::chrono_literals;

const std::string UsageStart =
    "Usage: induvantix [--simulate 1|3 | --port PATH|URL] [FILE.ivx ...]\n";

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

// A state folder of the tests' own: checkpoints and copies that other runs left in the user's
// would change what the program says.
QString StateHome() {
  static const QTemporaryDir dir;
  return dir.path();
}

// The program in the given locale, on the offscreen platform.
void Start(QProcess& process, const QStringList& args, const char* locale = "C") {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_STATE_HOME", StateHome());
  env.insert("LC_ALL", locale);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("INDUVANTIX_TRACE_READINGS", "1");
  process.setProcessEnvironment(env);
  process.start(INDUVANTIX_BINARY, args);
  ASSERT_TRUE(process.waitForStarted(5000));
}

Outcome Finish(QProcess& process) {
  EXPECT_TRUE(process.waitForFinished(30000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

Outcome Execute(const QStringList& args) {
  QProcess process;
  Start(process, args);
  return Finish(process);
}

// Reads stderr until a line matches; returns what was read.
std::string ReadErrUntil(QProcess& process, const QRegularExpression& pattern) {
  process.setReadChannel(QProcess::StandardError);
  QString err;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!pattern.match(err).hasMatch() && std::chrono::steady_clock::now() < until) {
    process.waitForReadyRead(200);
    err += QString::fromLocal8Bit(process.readAllStandardError());
  }
  EXPECT_TRUE(pattern.match(err).hasMatch()) << err.toStdString();
  return err.toStdString();
}

class ProgramTest : public export_test::ExportTest {};

TEST_F(ProgramTest, RefusedCommandLinesExitWithTwoAndTheUsageOnStderr) {
  const struct {
    QStringList args;
    const char* named;  // the reason names the option at fault
  } cases[] = {
      {{"--simulate"}, "--simulate"},
      {{"--simulate", "2"}, "--simulate"},
      {{"--port"}, "--port"},
      {{"--simulate", "3", "--port", "/dev/ttyUSB0"}, "--port"},
      {{"--duration", "5"}, "--duration"},
      {{"--record"}, "--record"},
      {{"--record", "a.ivx", "--duration", "0"}, "--duration"},
      {{"--record", "a.ivx", "--duration", "5s"}, "--duration"},
      {{"--record", "a.ivx", "--convert", "b.ivx", "c.txt"}, "--convert"},
      {{"--record", "a.ivx", "extra.ivx"}, "extra.ivx"},
      {{"--convert", "in.ivx"}, "--convert"},
      {{"--convert", "in.ivx", "out.txt", "--simulate", "3"}, "--convert"},
      {{"--colour"}, "--colour"},
      {{"--stats", "a.ivx", "--unit", "mt"}, "--unit"},
      {{"--convert", "in.ivx", "out.txt", "--unit", "G"}, "--unit"},
      {{"--record", "a.ivx", "--limits", "x=5..1"}, "--limits"},
      {{"--convert", "in.ivx", "out.csv", "--limits", "x=..1"}, "--limits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome run = Execute(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::string reason = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(reason.rfind("induvantix: ", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1, UsageStart.size()), UsageStart);
  }
}

TEST_F(ProgramTest, HelpAndVersionPrintOnStdoutAndExitWithZero) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome run = Execute({"--simulate", "3", help});
    EXPECT_EQ(run.exitCode, 0) << help;
    EXPECT_EQ(run.out.substr(0, UsageStart.size()), UsageStart) << help;
    EXPECT_NE(run.out.find("  --record OUT "), std::string::npos) << help;
    EXPECT_EQ(run.err, "") << help;
  }
  const Outcome run = Execute({"--version"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "induvantix 3.03\n");
  EXPECT_EQ(run.err, "");
}

// The window over a serial meter: OFF LINE first, then live readings with the decimal separator of
// the locale the program was started in.
TEST_F(ProgramTest, WindowShowsLiveReadingsOfASerialMeterInTheLocaleOfItsEnvironment) {
  const struct {
    const char* locale;
    const char* reading;  // a live reading of the one-axis meter in the 200 mT range
  } cases[] = {
      {"C", R"([+-]\d{1,3}\.\d mT)"},
      {"de_DE.UTF-8", R"([+-]\d{1,3},\d mT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    MeterSimProcess meter({"--axes", "1", "--range", "200"});
    ASSERT_FALSE(meter.PortPath().empty());
    QProcess process;
    Start(process, {"--port", QString::fromStdString(meter.PortPath())}, c.locale);
    const std::string err =
        ReadErrUntil(process, QRegularExpression(QString("reading: ") + c.reading + R"(\s*\n)"));
    EXPECT_EQ(err.find("reading: "), err.find("reading: OFF LINE")) << err;
    process.terminate();
    EXPECT_TRUE(process.waitForFinished(10000));
  }
}

// stderr on a pseudo-terminal: the progress line is rewritten in place.
Outcome RecordOnATerminal(const std::vector<std::string>& args) {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    setenv("LC_ALL", "C", 1);
    std::vector<char*> argv{const_cast<char*>(INDUVANTIX_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome run;
  if (pid < 0) return run;
  char buffer[4096];
  for (;;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended and closed the terminal
    run.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(ProgramTest, RecordRewritesItsProgressLineOnATerminalOnly) {
  const std::string out = PathOf("rec.ivx");
  const Outcome terminal =
      RecordOnATerminal({"--record", out, "--simulate", "1", "--duration", "1"});
  ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
  // The terminal turns each "\n" into "\r\n"; the rewrites are the bare carriage returns.
  std::string rewrites;
  for (std::size_t i = terminal.err.find('\r'); i != std::string::npos;
       i = terminal.err.find('\r', i + 1)) {
    if (i + 1 < terminal.err.size() && terminal.err[i + 1] != '\n') rewrites += '\r';
  }
  EXPECT_GE(rewrites.size(), 5u) << terminal.err;  // polled ten times a second for a second
  EXPECT_NE(terminal.err.find("\033[K"), std::string::npos);
  EXPECT_NE(terminal.err.find("recorded, meter online, one axis\033[K\r\ninduvantix: wrote "),
            std::string::npos)
      << terminal.err;

  QProcess pipe;
  Start(pipe, {"--record", QString::fromStdString(out), "--simulate", "1", "--duration", "1"});
  const Outcome piped = Finish(pipe);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find('\033'), std::string::npos) << piped.err;
  // One line per change of state, the last one before the summary naming the probe.
  const QRegularExpression lines(
      "^(\\d+ samples, \\d\\d:\\d\\d:\\d\\d recorded, [a-z ,]+\n)*"
      "\\d+ samples, \\d\\d:\\d\\d:\\d\\d recorded, meter online, one axis\n"
      "induvantix: wrote \\d+ samples to .*rec.ivx\n$");
  EXPECT_TRUE(lines.match(QString::fromStdString(piped.err)).hasMatch()) << piped.err;
}

TEST_F(ProgramTest, RecordWithoutAMeterSaysSoAndFails) {
  const std::string out = PathOf("rec.ivx");
  const auto started = std::chrono::steady_clock::now();
  const Outcome run = Execute({"--record", QString::fromStdString(out), "--port",
                               QString::fromStdString(PathOf("no-such-port"))});
  EXPECT_GE(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1),
            "induvantix: no meter answered within 10 seconds\n");
  EXPECT_NE(run.err.find("waiting for the meter"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Limits on a channel that the meter turns out to lack: nothing is recorded and an existing OUT
// stays as it was; the same limits on x record.
TEST_F(ProgramTest, RecordRefusesLimitsOnAChannelTheMeterLacks) {
  MeterSimProcess meter({"--axes", "1"});
  ASSERT_FALSE(meter.PortPath().empty());
  const QString port = QString::fromStdString(meter.PortPath());
  const std::string out = PathOf("rec.csv");
  WriteAll(out, "earlier\n");
  const Outcome refused = Execute({"--record", QString::fromStdString(out), "--port", port,
                                   "--duration", "1", "--limits", "magnitude=..50"});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_TRUE(refused.err.ends_with(
      "induvantix: --limits names magnitude, but the meter has one axis; nothing was recorded\n"))
      << refused.err;
  EXPECT_EQ(ReadAll(out), "earlier\n");

  const Outcome recorded = Execute({"--record", QString::fromStdString(out), "--port", port,
                                    "--duration", "1", "--limits", "x=-5000..5000"});
  EXPECT_EQ(recorded.exitCode, 0) << recorded.err;
  EXPECT_TRUE(ReadAll(out).starts_with("time,elapsed_s,x_mT\n"));
}

// The disk fills up while the program records: the final write fails, which it says, with a
// failing exit code, and it leaves nothing half-written behind.
TEST_F(ProgramTest, RecordReportsAFailedFinalWrite) {
  for (const char* name : {"rec.ivx", "rec.txt", "rec.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string out = PathOf(name);
    QProcess process;
    {
      // The limit and the ignored SIGXFSZ pass on to the program.
      export_test::FileSizeLimit limit(20);
      Start(process,
            {"--record", QString::fromStdString(out), "--simulate", "3", "--duration", "0.5"});
    }
    const Outcome run = Finish(process);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("induvantix: ", 0), 0u) << run.err;
    EXPECT_NE(last.find(out), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("wrote "), std::string::npos) << run.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << run.err;
  }
}

}  // namespace
