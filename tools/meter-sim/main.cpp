// meter-sim: a simulated meter on a pseudo-terminal. Prints the path of its port as the first line
// of stdout, then answers each request byte "T" with a status line and one value line per axis,
// as the real meter does. While nobody asks it repeats its status line, so that a program waiting
// for a first line hears it.
//
// Commands on stdin, one per line: "silent" (stop answering), "talk" (answer again),
// "hangup MS" (close the port and come back after MS milliseconds), "quit". End of input quits too,
// unless --ignore-stdin is given.
//
// Misbehaviours on request: several readings in each answer (--readings), a lost last value line
// in every Nth answer (--lose-line-every), a hang-up as soon as an answer has been read
// (--hangup-after with --hangup-at-once).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquisition/meter_model.h"

namespace {

volatile std::sig_atomic_t quitSignal = 0;

void OnSignal(int) {
  quitSignal = 1;
}

struct Options {
  MeterSettings settings;
  int answerDelayMs = 70;
  int idleLineMs = 1000;
  std::string link;
  bool ignoreStdin = false;
  int silentAfter = -1;  // answers before falling silent; -1 never
  int silentMs = 0;      // 0: for good
  int hangupAfter = -1;  // answers before hanging up; -1 never
  int hangupMs = 1000;
  bool hangupAtOnce = false;  // hang up as soon as the answer has been read, not 100 ms later
  int readings = 1;           // readings in each answer
  int loseLineEvery = 0;      // every Nth answer lacks its last value line; 0 never
};

const char Usage[] =
    "usage: meter-sim [--axes 1|3] [--range auto|20|200|2000] [--ac] [--lowbat] [--serial NNNN]\n"
    "                 [--delay MS] [--idle-ms MS] [--link PATH] [--ignore-stdin]\n"
    "                 [--silent-after N [--silent-ms MS]]\n"
    "                 [--hangup-after N [--hangup-ms MS] [--hangup-at-once]]\n"
    "                 [--readings N] [--lose-line-every N]\n";

bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < -1 || parsed > 86400000) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    auto intOption = [&](int& value) {
      if (!next || !ParseInt(next, value)) return false;
      ++i;
      return true;
    };
    if (arg == "--axes") {
      if (!intOption(o.settings.Axes) || (o.settings.Axes != 1 && o.settings.Axes != 3))
        return false;
    } else if (arg == "--range") {
      if (!next) return false;
      const std::string range = argv[++i];
      if (range == "auto")
        o.settings.RangeCode = 0;
      else if (range == "20")
        o.settings.RangeCode = 1;
      else if (range == "200")
        o.settings.RangeCode = 2;
      else if (range == "2000")
        o.settings.RangeCode = 3;
      else
        return false;
    } else if (arg == "--ac") {
      o.settings.Ac = true;
    } else if (arg == "--lowbat") {
      o.settings.LowBattery = true;
    } else if (arg == "--serial") {
      if (!next || std::strlen(next) != 4) return false;
      o.settings.Serial = argv[++i];
    } else if (arg == "--delay") {
      if (!intOption(o.answerDelayMs) || o.answerDelayMs < 0) return false;
    } else if (arg == "--idle-ms") {
      if (!intOption(o.idleLineMs) || o.idleLineMs < 1) return false;
    } else if (arg == "--link") {
      if (!next) return false;
      o.link = argv[++i];
    } else if (arg == "--ignore-stdin") {
      o.ignoreStdin = true;
    } else if (arg == "--silent-after") {
      if (!intOption(o.silentAfter)) return false;
    } else if (arg == "--silent-ms") {
      if (!intOption(o.silentMs) || o.silentMs < 0) return false;
    } else if (arg == "--hangup-after") {
      if (!intOption(o.hangupAfter)) return false;
    } else if (arg == "--hangup-ms") {
      if (!intOption(o.hangupMs) || o.hangupMs < 0) return false;
    } else if (arg == "--hangup-at-once") {
      o.hangupAtOnce = true;
    } else if (arg == "--readings") {
      if (!intOption(o.readings) || o.readings < 1 || o.readings > 1000) return false;
    } else if (arg == "--lose-line-every") {
      if (!intOption(o.loseLineEvery) || o.loseLineEvery < 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// One pseudo-terminal. The simulator keeps the terminal side open itself, in raw mode, so that the
// port keeps its settings and stays usable while no program has it open.
class Port {
 public:
  bool Open(const std::string& link) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* name = ptsname(master_);
    if (!name) return false;
    path_ = name;
    terminal_ = open(name, O_RDWR | O_NOCTTY);
    if (terminal_ < 0) return false;
    termios settings{};
    tcgetattr(terminal_, &settings);
    cfmakeraw(&settings);
    tcsetattr(terminal_, TCSANOW, &settings);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) {
      unlink(link.c_str());
      if (symlink(name, link.c_str()) != 0) return false;
    }
    return true;
  }

  void Close(const std::string& link) {
    if (!link.empty()) unlink(link.c_str());
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
    terminal_ = master_ = -1;
  }

  bool IsOpen() const { return master_ >= 0; }
  // Whether the program on the other side has read everything sent so far.
  bool AllRead() const {
    int waiting = 0;
    return terminal_ < 0 || (ioctl(terminal_, FIONREAD, &waiting) == 0 && waiting == 0);
  }
  int Fd() const { return master_; }
  const std::string& Path() const { return path_; }

  // A full buffer drops what does not fit, as a serial line would lose it.
  void Send(const std::string& text) {
    if (master_ >= 0 && write(master_, text.data(), text.size()) < 0 && errno != EAGAIN) {
      std::perror("meter-sim: write");
    }
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(Usage, stderr);
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);

  Port port;
  if (!port.Open(options.link)) {
    std::perror("meter-sim: cannot open a pseudo-terminal");
    return 1;
  }
  std::printf("%s\n", options.link.empty() ? port.Path().c_str() : options.link.c_str());
  std::fflush(stdout);

  MeterModel model(options.settings);
  const double start = NowMs();
  double answerDue = -1;         // < 0: no request waiting
  int requests = 0;              // requests waiting for their answers
  double idleDue = start + 100;  // the first unasked status line comes at once
  double silentUntil = -1;       // < 0: talking; 0: silent for good
  double backAt = -1;            // while hung up: when the port comes back
  double hangupAt = -1;          // a hang-up due once the last answer has been read
  int answers = 0;
  std::string input;

  while (!quitSignal) {
    const double now = NowMs();
    const bool silent = silentUntil == 0 || silentUntil > now;
    if (silentUntil > 0 && !silent) {
      silentUntil = -1;
      idleDue = now + 100;
    }
    if (hangupAt >= 0 && now >= hangupAt && (!options.hangupAtOnce || port.AllRead())) {
      hangupAt = -1;
      port.Close(options.link);
      answerDue = -1;
      requests = 0;
      backAt = now + options.hangupMs;
    }
    if (backAt >= 0 && now >= backAt) {
      backAt = -1;
      if (!port.Open(options.link)) {
        std::perror("meter-sim: cannot reopen");
        return 1;
      }
      idleDue = now + 100;
    }
    if (port.IsOpen() && !silent) {
      if (answerDue >= 0 && now >= answerDue) {
        // Each request gets its own answer, as the meter gives it.
        std::string text;
        for (; requests > 0; --requests) {
          ++answers;
          std::string answer;
          for (int i = 0; i < options.readings; ++i) answer += model.Answer(now - start);
          if (options.loseLineEvery > 0 && answers % options.loseLineEvery == 0) {
            answer.erase(answer.rfind('\n', answer.size() - 2) + 1);
          }
          text += answer;
          if (answers == options.silentAfter) {
            silentUntil = options.silentMs == 0 ? 0 : now + options.silentMs;
          }
          if (answers == options.hangupAfter) hangupAt = options.hangupAtOnce ? now : now + 100;
        }
        port.Send(text);
        answerDue = -1;
        idleDue = now + options.idleLineMs;
      } else if (answerDue < 0 && now >= idleDue) {
        port.Send(model.StatusLine());
        idleDue = now + options.idleLineMs;
      }
    }

    double next = now + 1000;
    if (backAt >= 0) next = std::min(next, backAt);
    if (hangupAt >= 0) next = std::min(next, options.hangupAtOnce ? now + 1 : hangupAt);
    if (silentUntil > 0) next = std::min(next, silentUntil);
    if (port.IsOpen() && !silent) next = std::min(next, answerDue >= 0 ? answerDue : idleDue);
    std::vector<pollfd> fds;
    if (port.IsOpen()) fds.push_back({port.Fd(), POLLIN, 0});
    if (!options.ignoreStdin) fds.push_back({STDIN_FILENO, POLLIN, 0});
    const int timeout = std::max(0, static_cast<int>(next - now) + 1);
    if (poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      std::perror("meter-sim: poll");
      return 1;
    }
    for (const pollfd& p : fds) {
      if (!(p.revents & (POLLIN | POLLHUP))) continue;
      char buffer[256];
      const ssize_t n = read(p.fd, buffer, sizeof buffer);
      if (p.fd == STDIN_FILENO) {
        if (n <= 0) quitSignal = 1;
        if (n > 0) input.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != 'T' || silent) continue;
        ++requests;
        if (answerDue < 0) answerDue = NowMs() + options.answerDelayMs;
      }
    }
    for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
      const std::string command = input.substr(0, end);
      if (command == "silent") {
        silentUntil = 0;
        answerDue = -1;
        requests = 0;
      } else if (command == "talk") {
        silentUntil = NowMs() - 1;
      } else if (command.rfind("hangup ", 0) == 0) {
        int ms = 0;
        if (ParseInt(command.c_str() + 7, ms) && port.IsOpen()) {
          port.Close(options.link);
          answerDue = -1;
          requests = 0;
          backAt = NowMs() + ms;
        }
      } else if (command == "quit") {
        quitSignal = 1;
      }
    }
  }
  port.Close(options.link);
  return 0;
}
