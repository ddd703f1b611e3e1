#pragma once

#include <QObject>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "main_thread_caller.h"

// Runs calls on the thread of a QObject that lives in the main thread, through its event loop.
// Construct it on the main thread. A call made on the main thread itself runs inline. After Stop(),
// calls that have not begun are dropped and their callers return false at once.
class QtMainThreadCaller final : public MainThreadCaller {
 public:
  QtMainThreadCaller();
  ~QtMainThreadCaller() override;

  bool RunSync(const std::function<void()>& fn) override;
  void Stop() override;

 private:
  struct Call;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
  // Last, so that it and its queued calls go first.
  std::unique_ptr<QObject> context_;
};
