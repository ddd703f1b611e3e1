#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

long ProcessId() {
  return static_cast<long>(getpid());
}

bool ProcessIsAlive(long id) {
  // A process of another user cannot be signalled, but is there.
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool StandardErrorIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}
