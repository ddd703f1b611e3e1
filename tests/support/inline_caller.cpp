/*
 * Once Stop has been called, RunSync returns false without running the function.
 */
#include "support/inline_caller.h"

bool InlineCaller::RunSync(const std::function<void()>& fn) {
  if (stopped_) return false;
  fn();
  return true;
}

void InlineCaller::Stop() {
  stopped_ = true;
}
