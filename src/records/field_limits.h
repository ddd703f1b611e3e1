#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sample.h"
#include "records/field_units.h"
#include "records/view_statistics.h"

class tdatarec;

// Lower and upper limits of the field per channel, and the excursions of a series of samples
// outside them. Pure logic, no widgets: the recorder, the statistics and a panel share it.

// The channels a limit can watch: the three axes and |B|.
enum class FieldChannel { X, Y, Z, Magnitude };
inline constexpr std::array<FieldChannel, 4> FieldChannels = {
    FieldChannel::X, FieldChannel::Y, FieldChannel::Z, FieldChannel::Magnitude};
// "x", "y", "z" or "magnitude", as the limits and the statistics name them.
std::string_view FieldChannelName(FieldChannel channel);
// The channel's value of a sample in mT; |B| is NaN when an axis is not readable.
double ChannelValue(const TSample& sample, FieldChannel channel);

// Where a value lies against its limits; a value equal to a limit is inside.
enum class LimitSide { Inside, Below, Above };

struct ChannelLimits {
  std::optional<double> lower, upper;  // mT
  bool Set() const { return lower.has_value() || upper.has_value(); }
  LimitSide Check(double value) const {
    if (lower && value < *lower) return LimitSide::Below;
    if (upper && value > *upper) return LimitSide::Above;
    return LimitSide::Inside;
  }
  bool operator==(const ChannelLimits&) const = default;
};

struct FieldLimits {
  std::array<ChannelLimits, 4> channels;
  const ChannelLimits& operator[](FieldChannel c) const {
    return channels[static_cast<std::size_t>(c)];
  }
  ChannelLimits& operator[](FieldChannel c) { return channels[static_cast<std::size_t>(c)]; }
  // The first limited channel that a probe of channelCount axes does not have (y, z and |B| need
  // three), or none.
  std::optional<FieldChannel> MissingFrom(int channelCount) const;
  bool operator==(const FieldLimits&) const = default;
};

// Parses "x=-5..5,magnitude=..50": comma-separated CHANNEL=LOWER..UPPER items, channel x, y, z or
// magnitude, each once; either bound may be left out, not both; blanks around the parts are
// allowed. The values are in unit and kept in mT. On a malformed text returns nothing and sets
// error to the reason, naming the item at fault.
std::optional<FieldLimits> ParseFieldLimits(std::string_view text, FieldUnit unit,
                                            std::string& error);

// A run of consecutive samples of one channel outside its limits on one side. A run that crosses
// from above the upper limit straight to below the lower one is two excursions, so that each has
// a side and an extreme.
struct Excursion {
  FieldChannel channel = FieldChannel::X;
  LimitSide side = LimitSide::Above;
  double start = 0;    // date-time of its first sample (OLE Automation days)
  double end = 0;      // date-time of its last sample outside
  double extreme = 0;  // mT: the highest value of a run above, the lowest of a run below
  long samples = 0;
};

// What a channel's ended excursions add up to.
struct ChannelOutside {
  long excursions = 0;
  long samples = 0;
  double days = 0;  // the sum of each excursion's end minus start
};

// Follows the samples one by one and tells each excursion when it ends. An unreadable value (the
// marker, NaN, an infinity; |B| with an unreadable axis) neither starts nor ends an excursion and
// is not counted in it: it says nothing about the field, and ending a run there would report two
// alarms for one stretch outside whenever the meter drops a reading. Allocates nothing per sample.
class ExcursionTracker {
 public:
  explicit ExcursionTracker(const FieldLimits& limits) : limits_(limits) {}

  // Takes the next sample; returns the excursions it ends, at most one per channel, in channel
  // order. They stay valid until the next call.
  std::span<const Excursion> Take(const TSample& sample);
  // Ends the excursions still open, as at the end of a recording.
  std::span<const Excursion> Finish();

  const FieldLimits& Limits() const { return limits_; }
  const ChannelOutside& Outside(FieldChannel channel) const {
    return outside_[static_cast<std::size_t>(channel)];
  }
  // The channel's excursion that has not ended yet, if any.
  const std::optional<Excursion>& Open(FieldChannel channel) const {
    return open_[static_cast<std::size_t>(channel)];
  }
  // Whether any excursion has started, ended or not.
  bool AnyBroken() const;

 private:
  void End(std::size_t c);

  FieldLimits limits_;
  std::array<std::optional<Excursion>, 4> open_;
  std::array<ChannelOutside, 4> outside_;
  std::array<Excursion, 4> ended_;
  std::size_t endedCount_ = 0;
};

// A limited channel's result over a run of a record's samples: it passes when no sample lies
// outside.
struct ChannelLimitResult {
  FieldChannel channel = FieldChannel::X;
  ChannelLimits limits;
  ChannelOutside outside;
  bool Passed() const { return outside.samples == 0; }
};
// One result per limited channel, in channel order.
std::vector<ChannelLimitResult> CheckLimits(const tdatarec& record, SampleRange range,
                                            const FieldLimits& limits);

// The results as TAB-separated lines, each ended by "\n": the heading
// "channel lower upper result outside outside_s excursions" (the limits' headings end in "_" and
// the unit's name when it is not mT), then one line per result: the limits in unit (empty when
// not set), "pass" or "fail", the samples outside, the seconds outside with three decimals and the
// number of excursions.
std::string LimitsTable(const std::vector<ChannelLimitResult>& results, FieldUnit unit);
