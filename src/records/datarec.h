#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/locale_separators.h"
#include "core/sample.h"
#include "core/silent_abort.h"
#include "records/field_units.h"

class SpreadsheetApp;
class ExportFeedback;

// Spacing of the chart's horizontal grid lines in mT, by GridStep index.
inline constexpr std::array<double, 12> GridSteps = {0.2, 0.5, 1,   2,   5,   10,
                                                     20,  50,  100, 200, 500, 1000};

// Whole seconds of a relative time t (days): t * 86400 cut toward zero, plus one when roundUp is
// true and t lies beyond the cut value. Clamped to the 32-bit range; NaN gives 0.
std::int32_t WholeSeconds(bool roundUp, double t);

// The automatic Y range of values from lo to hi (lo > hi when there are none): the narrowest
// four grid steps round the midpoint that cover them, or the bare extremes with gridStep kept
// when even the largest step is too small.
struct FittedYRange {
  double yMin = 0;
  double yMax = 0;
  int gridStep = 0;
};
FittedYRange FitYRange(double lo, double hi, int gridStep);

// A record file that could not be read; what() names the file and the reason ("Cannot load
// /path/name.ivx: not a record file"). Callers that drop unreadable files quietly catch it as the
// SilentAbort it also is.
class RecordFileError : public SilentAbort {
 public:
  explicit RecordFileError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// One time series of samples with the way it is viewed: a visible time window, a Y range with
// its grid step and the Y scale mode (0 automatic, 1..6 fixed ranges).
class tdatarec {
 public:
  static constexpr int Capacity = 21600;

  // A new, empty record for a meter: the channel count (0 to 3) and the meter's default scale as
  // DefaultScale gives them (yMin and yMax only matter for a mode outside 0 to 6). Throws
  // SilentAbort for a channel count outside 0 to 3.
  static std::unique_ptr<tdatarec> CreateEmpty(int channelCount, double yMin, double yMax,
                                               int scaleMode);
  // A record read from a raw record file; throws RecordFileError on any failure.
  static std::unique_ptr<tdatarec> LoadFromFile(const std::string& fileName);
  virtual ~tdatarec();

  int ChannelCount() const { return channelCount_; }
  int Count() const { return count_; }
  bool Modified() const { return modified_; }
  int GridStep() const { return gridStep_; }
  double ViewStart() const { return viewStart_; }
  double ViewEnd() const { return viewEnd_; }
  double YMin() const { return yMin_; }
  double YMax() const { return yMax_; }
  int ScaleMode() const { return scaleMode_; }
  bool FixedTimeScale() const { return fixedTimeScale_; }
  // Switching the time scale does not mark the record modified.
  void SetFixedTimeScale(bool fixed);

  void Clear();
  void AddSample(const TSample& sample);
  const TSample& Sample(int index) const;
  double SampleValue(int index, int channel) const;
  double RelTime(int index) const;
  // Both need Count >= 1 and times that do not decrease; on an empty record they return 0.
  int IndexAtOrBefore(double t) const;
  int IndexAtOrAfter(double t) const;
  // IndexAtOrBefore(ViewStart) and IndexAtOrAfter(ViewEnd): the samples whose points a chart of
  // the view draws. Both the automatic range and the chart ask with every sample, so the answer
  // is kept while the samples (SampleEpoch, Count) and the view stay.
  std::pair<int, int> ViewIndexes() const;
  void SetViewStart(double t);
  void SetViewEnd(double t);
  void SetScaleMode(int mode);
  // Recomputes YMin, YMax and GridStep for the scale mode; returns whether YMin or YMax changed.
  bool UpdateYRange();
  bool TakeRangeChanged();

  // Raw record file; throws FileWriteError naming the file and the reason on failure, leaving
  // any earlier file intact and the record modified.
  void SaveToFile(const std::string& fileName);
  // The bytes SaveToFile writes, for copies that must not count as a save.
  std::string RawFileBytes() const;
  // A number that no other record shares and that changes whenever samples leave the record
  // (Clear, the oldest one dropped at capacity); appending alone keeps it. A drawing cache keyed by
  // it knows that the samples it has seen are still the record's first ones.
  std::uint64_t SampleEpoch() const { return epoch_; }
  // A record brought back from a copy holds changes that no file of the user's has.
  void MarkModified() { modified_ = true; }
  void ExportToText(const std::string& fileName, const LocaleSeparators& locale) const;
  // Comma-separated text for other programs, values in unit, every row with the reference when
  // one is given; leaves Modified alone like the other exports.
  void ExportToCsv(const std::string& fileName, FieldUnit unit = FieldUnit::MilliTesla,
                   const std::optional<std::array<double, 4>>& reference = std::nullopt) const;
  void ExportToExcel(const std::string& fileName, const LocaleSeparators& locale,
                     SpreadsheetApp& spreadsheet, ExportFeedback& feedback) const;

 private:
  // Smallest and largest channel value of a run of samples, NaN never included.
  struct Extent {
    double lo;
    double hi;
  };

  tdatarec();
  // Physical slot of sample index in the ring.
  int Slot(int index) const {
    const int slot = head_ + index;
    return slot >= Capacity ? slot - Capacity : slot;
  }
  Extent SampleExtent(const TSample& sample) const;
  void SetExtent(int slot, Extent extent);
  // Extent of samples first..last (indices, both included; empty when first > last).
  Extent QueryExtent(int first, int last) const;
  Extent QuerySlots(int begin, int end) const;
  // Recomputes the whole tree from the samples held (after a load).
  void RebuildExtents();
  void AutomaticRange();

  struct ViewIndexesSeen {
    std::uint64_t epoch = 0;
    int count = -1;
    double start = 0;
    double end = 0;
    std::pair<int, int> indexes;
  };
  mutable ViewIndexesSeen viewIndexes_;

  int channelCount_ = 0;
  std::uint64_t epoch_;
  // Ring of Capacity samples, oldest at slot head_; allocated once with the record.
  std::unique_ptr<TSample[]> samples_;
  int head_ = 0;
  int count_ = 0;
  bool modified_ = false;
  int gridStep_ = 0;
  double viewStart_ = 0;
  double viewEnd_ = 0;
  double yMin_ = 0;
  double yMax_ = 0;
  int scaleMode_ = 0;
  bool rangeChanged_ = false;
  bool fixedTimeScale_ = false;
  // Segment tree over the ring slots (leaves at Capacity + slot) so that the automatic range of
  // any window costs O(log Capacity) instead of a scan.
  std::unique_ptr<Extent[]> extents_;
};
