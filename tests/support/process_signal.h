#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QProcess>
#include <csignal>

// Sends a signal to a program the test started. One that has already ended has no id (0), and
// kill(0, …) would signal the test's own process group, and with it whatever runs the tests: that
// is a failure of the test instead.
inline void SignalProcess(const QProcess& process, int signal) {
  const auto pid = static_cast<pid_t>(process.processId());
  if (pid <= 0) {
    ADD_FAILURE() << "signal " << signal << " not sent: the program has ended";
    return;
  }
  ::kill(pid, signal);
}
