#pragma once

#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// Which signals ask the program to stop.
enum class StopSignalSet {
  // Logout, shutdown and Ctrl+C (SIGTERM, SIGINT).
  TerminateAndInterrupt,
  // Also a closed terminal, Ctrl+\ and a reader that went away (SIGHUP, SIGQUIT, SIGPIPE).
  AnyEnd,
};

// From the count-th stop signal on (a broken pipe is not counted), the handler itself writes a
// message on stderr and ends the process with status 128 + signal: nothingKept until Kept() is
// called, kept after that. A count of 0 never ends the process in the handler.
struct StopAtOnce {
  int count = 0;
  std::string nothingKept;
  std::string kept;
};

// Turns stop signals into calls of onSignal(signal number) on the main thread: the handler only
// writes the number into a pipe that the event loop watches, so nothing is done inside it that is
// unsafe there. Needs a Qt application. Only the first one of a process that is alive gets the
// signals; the default actions come back when it goes, unless IgnoreFromNow() was called. An
// absorbed signal does not fail a system call with EINTR.
class StopSignals {
 public:
  StopSignals(StopSignalSet set, std::function<void(int signal)> onSignal,
              const StopAtOnce& endAtOnce = {});
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Something is kept from now on: a later end at once says so.
  void Kept();
  // The work is done and the process is about to exit with its status: the signals of the set are
  // ignored from now on, also once this object is gone, so that a late repeat of the signal that
  // stopped it cannot turn that status into a kill or an end at once.
  void IgnoreFromNow();

 private:
  std::function<void(int)> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool ignored_ = false;
};
