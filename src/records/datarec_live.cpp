#include "acquisition/acquisition_thread.h"
#include "records/datarec.h"

// Kept apart from datarec.cpp so that code using only the record does not need the acquisition
// thread at link time.
std::unique_ptr<tdatarec> tdatarec::CreateLive(const TRSth& acquisition) {
  const int channelCount = acquisition.GetChannelCount();
  // DefaultScale leaves the limits alone in the automatic mode; UpdateYRange sets them anyway.
  double yMin = 0;
  double yMax = 0;
  int scaleMode = 0;
  acquisition.DefaultScale(yMin, yMax, scaleMode);
  return CreateEmpty(channelCount, yMin, yMax, scaleMode);
}
