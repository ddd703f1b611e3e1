/*
 * Carries signals from an asynchronous handler to a callback run by the Qt event loop. The handler
 * writes the signal's number as one byte into a pipe, and a notifier on the read end passes it on;
 * after enough signals the handler ends the process itself instead. This state belongs to the
 * whole process, so a second object made while one is active does nothing.
 */
#include "platform/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <span>

namespace {

int signalPipe[2] = {-1, -1};

// What the handler needs to end the process at once; set before a signal can need them.
std::atomic<int> signalCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts without a lock");
volatile std::sig_atomic_t endAtOnceFrom = 0;
volatile std::sig_atomic_t somethingKept = 0;
char keptWords[8192];
std::size_t keptWordsLength = 0;
char nothingKeptWords[8192];
std::size_t nothingKeptWordsLength = 0;

void SetWords(char* buffer, std::size_t& length, const std::string& text) {
  // Text beyond the size of the buffer is cut off.
  length = std::min(text.size(), sizeof keptWords);
  std::memcpy(buffer, text.data(), length);
}

void OnSignal(int signal) {
  // With endAtOnceFrom at 2, a first SIGTERM counts 0 + 1 = 1 and goes to the pipe; a second
  // counts 2 and ends the process with 128 + 15 = 143. SIGPIPE is not counted, and 0 turns this
  // off.
  if (endAtOnceFrom > 0 && signal != SIGPIPE && signalCount.fetch_add(1) + 1 >= endAtOnceFrom) {
    if (somethingKept != 0) {
      [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, keptWords, keptWordsLength);
    } else {
      [[maybe_unused]] const ssize_t n =
          write(STDERR_FILENO, nothingKeptWords, nothingKeptWordsLength);
    }
    _exit(128 + signal);
  }
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char number = static_cast<char>(signal);
  // Nothing can be done about a full pipe here; one pending byte is enough anyway.
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
  errno = saved;
}

constexpr int InteractiveSignals[] = {SIGTERM, SIGINT};
constexpr int AnyEndSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::span<const int> SignalsOf(StopSignalSet set) {
  if (set == StopSignalSet::AnyEnd) return AnyEndSignals;
  return InteractiveSignals;
}

StopSignalSet installedSet = StopSignalSet::TerminateAndInterrupt;

}  // namespace

StopSignals::StopSignals(StopSignalSet set, std::function<void(int)> onSignal,
                         const StopAtOnce& endAtOnce)
    : onSignal_(std::move(onSignal)) {
  // Non-blocking, so that the handler does not hang on a full pipe and the read loop below ends
  // when the pipe is empty.
  if (signalPipe[0] >= 0 || pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
    char number = 0;
    while (read(signalPipe[0], &number, 1) == 1) onSignal_(number);
  });
  installedSet = set;
  // The handler's texts are ready before it can run: it may not allocate.
  SetWords(nothingKeptWords, nothingKeptWordsLength, endAtOnce.nothingKept);
  SetWords(keptWords, keptWordsLength, endAtOnce.kept);
  endAtOnceFrom = endAtOnce.count;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : SignalsOf(set)) sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
  if (notifier_ == nullptr) return;
  // After IgnoreFromNow the signals stay ignored, since the default action would end the process.
  // Otherwise the handler is taken out before the pipe it writes to is closed.
  if (!ignored_) {
    for (const int signal : SignalsOf(installedSet)) std::signal(signal, SIG_DFL);
  }
  endAtOnceFrom = 0;
  somethingKept = 0;
  signalCount = 0;
  notifier_.reset();
  close(signalPipe[0]);
  close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

void StopSignals::Kept() {
  if (notifier_ != nullptr) somethingKept = 1;
}

void StopSignals::IgnoreFromNow() {
  if (notifier_ == nullptr) return;
  for (const int signal : SignalsOf(installedSet)) std::signal(signal, SIG_IGN);
  ignored_ = true;
}
