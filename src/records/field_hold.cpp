/*
 * Folds samples one by one into running extremes per channel, so no earlier sample is needed
 * again.
 */
#include "records/field_hold.h"

void FieldHold::Take(const TSample& sample, int channelCount) {
  for (FieldChannel channel : FieldChannels) {
    if (channel != FieldChannel::X && channelCount < 3) continue;
    const double value = ChannelValue(sample, channel);
    if (!IsReadable(value)) continue;
    Extremes& e = channels_[static_cast<std::size_t>(channel)];
    if (!e.seen || value > e.highest) {
      e.highest = value;
      e.highestTime = sample.DateTime;
    }
    if (!e.seen || value < e.lowest) {
      e.lowest = value;
      e.lowestTime = sample.DateTime;
    }
    // Set after both comparisons, so the first readable value fills highest and lowest.
    e.seen = true;
  }
}
