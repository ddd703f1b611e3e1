#include "qt_main_thread_caller.h"

#include <QMetaObject>
#include <QThread>

// One call on its way to the main thread. The queued event keeps it alive; the caller's function is
// touched only while the caller is still waiting for it.
struct QtMainThreadCaller::Call {
  const std::function<void()>* fn = nullptr;
  bool started = false;
  bool finished = false;
  bool abandoned = false;
};

QtMainThreadCaller::QtMainThreadCaller() : context_(std::make_unique<QObject>()) {}

QtMainThreadCaller::~QtMainThreadCaller() {
  Stop();
}

bool QtMainThreadCaller::RunSync(const std::function<void()>& fn) {
  if (QThread::currentThread() == context_->thread()) {
    {
      std::lock_guard guard(mutex_);
      if (stopped_) return false;
    }
    fn();
    return true;
  }
  auto call = std::make_shared<Call>();
  call->fn = &fn;
  {
    std::lock_guard guard(mutex_);
    if (stopped_) return false;
  }
  QMetaObject::invokeMethod(
      context_.get(),
      [this, call] {
        {
          std::lock_guard guard(mutex_);
          if (stopped_ || call->abandoned) return;
          call->started = true;
        }
        (*call->fn)();
        {
          std::lock_guard guard(mutex_);
          call->finished = true;
        }
        changed_.notify_all();
      },
      Qt::QueuedConnection);

  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return call->finished || (stopped_ && !call->started); });
  if (call->finished) return true;
  call->abandoned = true;
  return false;
}

void QtMainThreadCaller::Stop() {
  {
    std::lock_guard guard(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}
