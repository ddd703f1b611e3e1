#pragma once

#include <atomic>
#include <functional>

#include "acquisition/main_thread_caller.h"

// Runs every call at once on the calling thread: for tests that step the acquisition by hand.
class InlineCaller final : public MainThreadCaller {
 public:
  bool RunSync(const std::function<void()>& fn) override;
  void Stop() override;

 private:
  std::atomic<bool> stopped_{false};
};
