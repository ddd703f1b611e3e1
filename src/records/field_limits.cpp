/*
 * Turns typed limits into bounds in mT, follows samples against them and prints a verdict per
 * limited channel. ParseFieldLimits builds the limits; ExcursionTracker::Take joins successive
 * readings beyond the same bound into an excursion, and End adds each closed one to its channel's
 * totals. CheckLimits runs a stretch of a record through that tracker, calling Finish before it
 * reads the totals, and LimitsTable writes them as text. Arrays are indexed by channel position,
 * so the names, FieldChannels and the limits must share one order.
 */
#include "records/field_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/field_magnitude.h"
#include "records/datarec.h"

namespace {

constexpr std::array<std::string_view, 4> ChannelNames = {"x", "y", "z", "magnitude"};

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A bound as typed: empty gives none; otherwise a finite number in full, "+" allowed. Sets error
// and returns false when it is not.
bool ParseBound(std::string_view item, std::string_view text, std::optional<double>& bound,
                std::string& error) {
  if (text.empty()) return true;
  std::string_view digits = text;
  // from_chars refuses a leading plus, so one is taken off: "+5" reads as 5, while "++5" still
  // fails below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    error = Quoted(item) + ": " + Quoted(text) + " is out of range";
    return false;
  }
  // The number must use up the text: "5x" parses as 5 but stops at the x and is refused.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.starts_with('+')) {
    error = Quoted(item) + ": " + Quoted(text) + " is not a number";
    return false;
  }
  // from_chars also accepts "inf" and "nan", which cannot serve as bounds.
  if (!std::isfinite(value)) {
    error = Quoted(item) + ": " + Quoted(text) + " is not a finite number";
    return false;
  }
  bound = value;
  return true;
}

}  // namespace

std::string_view FieldChannelName(FieldChannel channel) {
  return ChannelNames[static_cast<std::size_t>(channel)];
}

double ChannelValue(const TSample& sample, FieldChannel channel) {
  if (channel == FieldChannel::Magnitude) {
    return FieldMagnitude(sample.Value[0], sample.Value[1], sample.Value[2]);
  }
  return sample.Value[static_cast<std::size_t>(channel)];
}

std::optional<FieldChannel> FieldLimits::MissingFrom(int channelCount) const {
  for (FieldChannel c : FieldChannels) {
    // X needs one axis, the others exactly three, so a limit on Y is missing from a two-channel
    // probe.
    const bool present = c == FieldChannel::X ? channelCount >= 1 : channelCount == 3;
    if ((*this)[c].Set() && !present) return c;
  }
  return std::nullopt;
}

std::optional<FieldLimits> ParseFieldLimits(std::string_view text, FieldUnit unit,
                                            std::string& error) {
  if (Trim(text).empty()) {
    error = "no limits given";
    return std::nullopt;
  }
  FieldLimits limits;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma substr gets npos and takes all the rest; after a trailing comma the rest is
    // empty, so "x=1..2," is refused.
    const std::string_view item = Trim(text.substr(0, comma));
    if (item.empty()) {
      error = "an empty item between commas";
      return std::nullopt;
    }
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      error = Quoted(item) + " is not CHANNEL=LOWER..UPPER";
      return std::nullopt;
    }
    const std::string_view name = Trim(item.substr(0, equals));
    std::size_t c = 0;
    while (c < ChannelNames.size() && ChannelNames[c] != name) ++c;
    if (c == ChannelNames.size()) {
      error = Quoted(item) + ": unknown channel " + Quoted(name) + " (use x, y, z or magnitude)";
      return std::nullopt;
    }
    ChannelLimits& channel = limits.channels[c];
    // Set() can reveal a repeated channel because an accepted item leaves at least one bound
    // behind.
    if (channel.Set()) {
      error = "channel " + std::string(name) + " is limited twice";
      return std::nullopt;
    }
    const std::string_view range = Trim(item.substr(equals + 1));
    // Splits at the first pair of dots: "0...5" gives "0" and ".5", a range from 0 to 0.5.
    const std::size_t dots = range.find("..");
    if (dots == std::string_view::npos) {
      error = Quoted(item) + ": give the limits as LOWER..UPPER, either one may be left out";
      return std::nullopt;
    }
    std::optional<double> lower, upper;
    if (!ParseBound(item, Trim(range.substr(0, dots)), lower, error) ||
        !ParseBound(item, Trim(range.substr(dots + 2)), upper, error)) {
      return std::nullopt;
    }
    if (!lower && !upper) {
      error = Quoted(item) + ": give a lower or an upper limit";
      return std::nullopt;
    }
    if (lower && upper && *lower > *upper) {
      error = Quoted(item) + ": the lower limit is above the upper one";
      return std::nullopt;
    }
    if (lower) channel.lower = ToMilliTesla(*lower, unit);
    if (upper) channel.upper = ToMilliTesla(*upper, unit);
    // A bound finite as typed is checked again once converted; an absent one stands in as 0 and
    // passes.
    if (!std::isfinite(channel.lower.value_or(0)) || !std::isfinite(channel.upper.value_or(0))) {
      error = Quoted(item) + ": out of range in mT";
      return std::nullopt;
    }
    if (comma == std::string_view::npos) return limits;
    text.remove_prefix(comma + 1);
  }
}

// The returned span views ended_, which the next Take or Finish overwrites, so use it before
// calling either. A channel ends at most one excursion per call.
std::span<const Excursion> ExcursionTracker::Take(const TSample& sample) {
  endedCount_ = 0;
  for (std::size_t c = 0; c < FieldChannels.size(); ++c) {
    const ChannelLimits& limits = limits_.channels[c];
    if (!limits.Set()) continue;
    const double value = ChannelValue(sample, FieldChannels[c]);
    // An unreadable reading neither ends nor extends an excursion: above, unreadable, above stays
    // one excursion of two samples.
    if (!IsReadable(value)) continue;
    const LimitSide side = limits.Check(value);
    std::optional<Excursion>& open = open_[c];
    // A jump from above to below closes one excursion here and opens another with the same sample.
    if (open && open->side != side) End(c);
    if (side == LimitSide::Inside) continue;
    if (!open) open = Excursion{FieldChannels[c], side, sample.DateTime, sample.DateTime, value, 0};
    open->end = sample.DateTime;
    ++open->samples;
    if (side == LimitSide::Above ? value > open->extreme : value < open->extreme) {
      open->extreme = value;
    }
  }
  return {ended_.data(), endedCount_};
}

// Closes what is still open; only End adds to the totals, so without this call they would lack
// excursions that last to the final sample.
std::span<const Excursion> ExcursionTracker::Finish() {
  endedCount_ = 0;
  for (std::size_t c = 0; c < open_.size(); ++c) {
    if (open_[c]) End(c);
  }
  return {ended_.data(), endedCount_};
}

bool ExcursionTracker::AnyBroken() const {
  for (std::size_t c = 0; c < open_.size(); ++c) {
    if (open_[c] || outside_[c].excursions > 0) return true;
  }
  return false;
}

// Needs an excursion in open_[c]; e refers into it, so the copy to ended_ must come before the
// reset.
void ExcursionTracker::End(std::size_t c) {
  const Excursion& e = *open_[c];
  ChannelOutside& outside = outside_[c];
  ++outside.excursions;
  outside.samples += e.samples;
  // A clock set back during the excursion gives it no time rather than a negative one.
  outside.days += std::max(0.0, e.end - e.start);
  ended_[endedCount_++] = e;
  open_[c].reset();
}

std::vector<ChannelLimitResult> CheckLimits(const tdatarec& record, SampleRange range,
                                            const FieldLimits& limits) {
  ExcursionTracker tracker(limits);
  // Sample checks no index, so the range must lie within the record; First above Last takes no
  // samples.
  for (int i = range.First; i <= range.Last; ++i) tracker.Take(record.Sample(i));
  tracker.Finish();
  std::vector<ChannelLimitResult> results;
  for (FieldChannel c : FieldChannels) {
    if (limits[c].Set()) results.push_back({c, limits[c], tracker.Outside(c)});
  }
  return results;
}

std::string LimitsTable(const std::vector<ChannelLimitResult>& results, FieldUnit unit) {
  const std::string suffix =
      unit == FieldUnit::MilliTesla ? "" : "_" + std::string(FieldUnitName(unit));
  std::string out =
      "channel\tlower" + suffix + "\tupper" + suffix + "\tresult\toutside\toutside_s\texcursions\n";
  for (const ChannelLimitResult& r : results) {
    out += FieldChannelName(r.channel);
    out += '\t';
    if (r.limits.lower) out += FieldValueText(*r.limits.lower, unit);
    out += '\t';
    if (r.limits.upper) out += FieldValueText(*r.limits.upper, unit);
    out += r.Passed() ? "\tpass\t" : "\tfail\t";
    out += std::to_string(r.outside.samples);
    std::array<char, 48> seconds{};
    // to_chars writes no terminating zero, so the text is appended up to end; 0.0001 days comes
    // out as 8.640.
    char* const end = std::to_chars(seconds.data(), seconds.data() + seconds.size(),
                                    r.outside.days * 86400, std::chars_format::fixed, 3)
                          .ptr;
    out += '\t';
    out.append(seconds.data(), end);
    out += '\t';
    out += std::to_string(r.outside.excursions);
    out += '\n';
  }
  return out;
}
