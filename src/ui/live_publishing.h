#pragma once

#include <cstdint>
#include <string>

#include "acquisition/acquisition_thread.h"
#include "mqtt/broker_url.h"
#include "mqtt/reading_payload.h"

// Whether the meter's status may have changed since the last look, for a caller that looks with
// every sample: one lock and no text, and the status itself only when this says so.
class MeterStatusWatch {
 public:
  bool Changed(const TRSth& acquisition) {
    const std::uint64_t key = acquisition.MeterStateKey();
    if (seen_ && key == key_) return false;
    seen_ = true;
    key_ = key;
    return true;
  }

 private:
  bool seen_ = false;
  std::uint64_t key_ = 0;
};

// The published name of the meter: "sim-1" or "sim-3" for the simulated one, else its serial.
inline std::string PublishedMeterName(const TRSth& acquisition, int simulateAxes) {
  if (simulateAxes != 0) return "sim-" + std::to_string(simulateAxes);
  return TopicLevel(acquisition.GetSerialText());
}

// What the status topic says of the meter now (dropped is the publisher's). A meter gone offline
// keeps what was last known of it.
inline MeterStatus PublishedStatus(const TRSth& acquisition, const MeterStatus& last) {
  const MeterState state = acquisition.GetMeterState();
  if (state.offline || state.channels == 0) {
    MeterStatus offline = last;
    offline.online = false;
    return offline;
  }
  MeterStatus status;
  status.online = true;
  status.axes = state.channels;
  status.range = state.range;
  status.ac = state.ac;
  status.lowBattery = state.lowBattery;
  return status;
}
