#pragma once

#include <functional>

// Runs a short procedure synchronously on the main thread for the acquisition thread.
// Once Stop() has been called, pending and new calls are dropped instead of run, so that a main
// thread that is waiting for the acquisition thread to end can never deadlock with it.
class MainThreadCaller {
 public:
  virtual ~MainThreadCaller() = default;
  // Runs fn on the main thread and waits for it. Returns false when the call was dropped.
  virtual bool RunSync(const std::function<void()>& fn) = 0;
  virtual void Stop() = 0;
};
