#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "records/datarec.h"
#include "records/field_display.h"
#include "records/field_limits.h"

// What the chart shows of a record beyond its measured channels in mT: the window's field display
// (unit, zeroed reading, limits), |B| as a fourth trace and clock time on the time axis. The drawn
// values stay in mT (differences from the reference while it is set); only the texts take the
// unit. Pure logic, no widgets.
struct ChartOptions {
  FieldDisplay display;
  bool magnitude = false;  // |B| as a fourth trace, for three-axis records
  bool clockTime = false;  // the time axis shows the samples' time of day

  bool operator==(const ChartOptions&) const = default;
};

// The channels drawn: the record's (at most three), then |B| when asked of a three-axis record.
int DrawnChannels(const tdatarec& rec, bool magnitude);

// Whether the chart draws with the record's own Y range: no reference set and no |B| trace drawn.
bool UsesRecordRange(const tdatarec& rec, const ChartOptions& options);

// The Y range (mT of the drawn values) the chart draws rec with: the record's own where it serves,
// the fixed range of a fixed scale mode, otherwise the automatic range (as the record fits its
// own) over the drawn values of the samples in view and of the one just before and after them.
FittedYRange ChartYRange(const tdatarec& rec, const ChartOptions& options);

// A stretch of a drawn channel outside its limits, from its first to its last sample outside
// (times relative to the record's first sample, in days).
struct OutsideStretch {
  FieldChannel channel = FieldChannel::X;
  LimitSide side = LimitSide::Above;
  double start = 0;
  double end = 0;
};
// The stretches of the drawn channels outside their limits among the samples in view and the one
// just before and after them, as the excursions of the limits count them (an unreadable reading
// neither starts nor ends one).
std::vector<OutsideStretch> OutsideStretches(const tdatarec& rec, const ChartOptions& options);

// ChartYRange and OutsideStretches of a record as the chart follows it: while the record keeps its
// samples (same SampleEpoch), the view its first sample and the options stay, Update passes over
// the samples appended since the last call only; anything else recomputes both over the view. The
// options are set apart from the record, since the chart asks several times per new sample and
// they seldom change.
class ChartFieldView {
 public:
  void SetOptions(const ChartOptions& options);
  void Update(const tdatarec& rec);
  const FittedYRange& Range() const { return range_; }
  const std::vector<OutsideStretch>& Stretches() const { return stretches_; }

 private:
  void Take(const tdatarec& rec, int index);

  // What the last Update saw of the record; the same again changes nothing.
  struct Seen {
    std::uint64_t epoch = 0;
    int count = 0;
    double viewStart = 0;
    double viewEnd = 0;
    int scaleMode = 0;
    double yMin = 0;
    double yMax = 0;
    int gridStep = 0;
    bool operator==(const Seen&) const = default;
  };

  bool valid_ = false;
  Seen seen_;
  ChartOptions options_;
  int first_ = 0;
  int last_ = -1;
  int channels_ = 0;
  bool limited_ = false;
  // Lowest and highest drawn value of the samples first_ .. last_.
  double lo_ = 0;
  double hi_ = 0;
  // What range_ was fitted to, while the automatic range is in use.
  double fittedLo_ = 0;
  double fittedHi_ = 0;
  int fittedStep_ = 0;
  bool fitted_ = false;
  ExcursionTracker tracker_{FieldLimits{}};
  // The stretches that ended among those samples come first; the still open ones follow them.
  std::size_t ended_ = 0;
  FittedYRange range_;
  std::vector<OutsideStretch> stretches_;
};
