#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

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
