#pragma once

#include <array>

#include "core/sample.h"
#include "records/field_limits.h"

// The highest and lowest reading of each channel (X, Y, Z, |B|) since the last reset, with the
// date-time of each. Unreadable values are passed over: they say nothing about the field. Pure
// logic, no widgets; allocates nothing.
class FieldHold {
 public:
  struct Extremes {
    bool seen = false;  // whether a readable value has come since the reset
    double highest = 0, highestTime = 0;
    double lowest = 0, lowestTime = 0;
    bool operator==(const Extremes&) const = default;
  };

  // Takes a sample of a probe with channelCount axes; |B| only with three. Of equal values the
  // earliest keeps its time.
  void Take(const TSample& sample, int channelCount);
  void Reset() { channels_ = {}; }
  bool operator==(const FieldHold&) const = default;
  const Extremes& Of(FieldChannel channel) const {
    return channels_[static_cast<std::size_t>(channel)];
  }

 private:
  std::array<Extremes, 4> channels_{};
};
