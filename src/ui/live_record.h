#pragma once

#include <memory>
#include <optional>

#include "acquisition/acquisition_thread.h"
#include "records/datarec.h"

// A new, empty live record with the meter's channel count and default scale, or the Y-scale mode
// (0 to 6) the user chose for live records; throws SilentAbort when the thread has no usable meter.
// Inline, so that the headless recorder can use it without linking the window's library.
inline std::unique_ptr<tdatarec> CreateLiveRecord(const TRSth& acquisition,
                                                  std::optional<int> chosenScaleMode = {}) {
  const int channelCount = acquisition.GetChannelCount();
  // DefaultScale leaves the limits alone in the automatic mode; UpdateYRange sets them anyway.
  double yMin = 0;
  double yMax = 0;
  int scaleMode = 0;
  acquisition.DefaultScale(yMin, yMax, scaleMode);
  if (chosenScaleMode && *chosenScaleMode >= 0 && *chosenScaleMode <= 6) {
    scaleMode = *chosenScaleMode;
  }
  return tdatarec::CreateEmpty(channelCount, yMin, yMax, scaleMode);
}
