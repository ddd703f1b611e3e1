#pragma once

#include <ctime>

// CPU time of the calling thread, in seconds: what a figure costs in processor time, without the
// time the thread waited for a processor on a busy machine.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
