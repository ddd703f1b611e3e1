#pragma once

#include <cstdint>
#include <string>

#include "acquisition/acquisition_thread.h"

// A window side that shows nothing and keeps no live record: for runs of the acquisition thread
// where only the thread's own work matters.
class NullLiveView final : public LiveView {
 public:
  void UpdateStatus() override {}
  void SetLabelText(Label, const std::string&) override {}
  void SetRecordingColour(std::uint32_t) override {}
  bool HasLiveRecord() const override { return false; }
  void AppendToLiveRecord(const TSample&) override {}
};
