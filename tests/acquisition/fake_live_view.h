/*
 * Writes each request to the window as a short text into Events and keeps the samples in Appended.
 * Tests empty or count the events through methods that take the same mutex as the recording ones.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "acquisition/acquisition_thread.h"

// Records what the acquisition thread asks of the window, in order.
class FakeLiveView final : public LiveView {
 public:
  bool LiveRecord = false;
  // Called from UpdateStatus, for tests that look at the getters at that moment.
  std::function<void()> OnUpdateStatus;

  void UpdateStatus() override {
    Log("UpdateStatus");
    // Called after Log has released the mutex, so the callback may itself use Take or CountOf
    // without blocking.
    if (OnUpdateStatus) OnUpdateStatus();
  }
  void SetLabelText(Label label, const std::string& text) override {
    // Indexed by the label's number, so the order has to match that of the Label values.
    static const char* const Names[] = {"ox", "oy", "oz", "dc", "range", "bat"};
    Log(std::string(Names[static_cast<int>(label)]) + "=" + text);
  }
  void SetRecordingColour(std::uint32_t colour) override { Log("rec=" + std::to_string(colour)); }
  bool HasLiveRecord() const override { return LiveRecord; }
  void AppendToLiveRecord(const TSample& sample) override {
    // One lock covers the sample and its event, so the two lists stay in step. Calling Log here
    // would lock the mutex twice.
    std::lock_guard guard(mutex_);
    Appended.push_back(sample);
    Events.push_back("append");
  }

  std::vector<std::string> Take() {
    std::lock_guard guard(mutex_);
    auto events = std::move(Events);
    // A moved-from vector has no promised content, so it is emptied explicitly. Appended is kept.
    Events.clear();
    return events;
  }
  std::size_t AppendedCount() {
    std::lock_guard guard(mutex_);
    return Appended.size();
  }
  std::vector<TSample> AppendedCopy() {
    std::lock_guard guard(mutex_);
    return Appended;
  }
  std::size_t CountOf(const std::string& event) {
    std::lock_guard guard(mutex_);
    std::size_t n = 0;
    for (const auto& e : Events) n += e == event;
    return n;
  }

  std::vector<std::string> Events;
  std::vector<TSample> Appended;

 private:
  void Log(const std::string& event) {
    std::lock_guard guard(mutex_);
    Events.push_back(event);
  }
  std::mutex mutex_;
};
