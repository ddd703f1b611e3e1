#include "records/datarec.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "core/silent_abort.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Start values of the automatic range's minimum and maximum: they stand when no value is scanned.
constexpr double kScanLo = 1000000;
constexpr double kScanHi = -1000000;

struct FixedScale {
  double yMin;
  double yMax;
  int gridStep;
};
// Y range and grid step of the fixed scale modes 1 to 6.
constexpr std::array<FixedScale, 6> kFixedScales = {{
    {-20, 20, 5},
    {-200, 200, 8},
    {-2000, 2000, 11},
    {0, 20, 4},
    {0, 200, 7},
    {0, 2000, 10},
}};

// The midpoint rounded to the decimal magnitude of the grid step; rounding stays in doubles
// (ties to even), so no value can overflow an integer.
double RoundToStepMagnitude(double m, double step) {
  if (step < 1) return std::nearbyint(10 * m) / 10;
  if (step < 10) return std::nearbyint(m);
  if (step < 100) return 10 * std::nearbyint(m / 10);
  if (step < 1000) return 100 * std::nearbyint(m / 100);
  return 1000 * std::nearbyint(m / 1000);
}

// Folds the extent (blo, bhi) of later samples into (lo, hi); equal values keep the earlier one.
inline void Merge(double& lo, double& hi, double blo, double bhi) {
  if (blo < lo) lo = blo;
  if (bhi > hi) hi = bhi;
}

// Records are made on more than one thread (the window, the headless recorder).
std::uint64_t NextEpoch() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace

std::int32_t WholeSeconds(bool roundUp, double t) {
  if (std::isnan(t)) return 0;
  constexpr long double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr long double kMin = std::numeric_limits<std::int32_t>::min();
  const long double seconds = static_cast<long double>(t) * 24 * 60 * 60;
  const long double cut = std::trunc(seconds);
  if (cut >= kMax) return std::numeric_limits<std::int32_t>::max();
  if (cut <= kMin) return std::numeric_limits<std::int32_t>::min();
  const auto n = static_cast<std::int32_t>(cut);
  if (roundUp && static_cast<long double>(n) / 86400 < static_cast<long double>(t)) return n + 1;
  return n;
}

FittedYRange FitYRange(double lo, double hi, int gridStep) {
  lo = lo < kScanLo ? lo : kScanLo;
  hi = hi > kScanHi ? hi : kScanHi;
  for (std::size_t k = 0; k < GridSteps.size(); ++k) {
    const double step = GridSteps[k];
    const double m = RoundToStepMagnitude((lo + hi) / 2, step);
    if (m - 2 * step <= lo && m + 2 * step >= hi) {
      return {m - 2 * step, m + 2 * step, static_cast<int>(k)};
    }
  }
  // Wider than the largest step covers: the bare extremes, grid step as it was.
  return {lo, hi, gridStep};
}

tdatarec::tdatarec()
    : epoch_(NextEpoch()),
      samples_(std::make_unique<TSample[]>(Capacity)),
      extents_(std::make_unique<Extent[]>(2 * static_cast<std::size_t>(Capacity))) {
  for (int i = 0; i < 2 * Capacity; ++i) extents_[i] = {kInf, -kInf};
}

tdatarec::~tdatarec() = default;

std::unique_ptr<tdatarec> tdatarec::CreateEmpty(int channelCount, double yMin, double yMax,
                                                int scaleMode) {
  if (channelCount < 0 || channelCount > 3) throw SilentAbort();
  std::unique_ptr<tdatarec> rec(new tdatarec());
  rec->channelCount_ = channelCount;
  rec->yMin_ = yMin;
  rec->yMax_ = yMax;
  rec->scaleMode_ = scaleMode;
  rec->UpdateYRange();
  rec->fixedTimeScale_ = true;
  rec->rangeChanged_ = false;
  rec->modified_ = false;
  return rec;
}

void tdatarec::SetFixedTimeScale(bool fixed) {
  fixedTimeScale_ = fixed;
}

void tdatarec::Clear() {
  epoch_ = NextEpoch();
  count_ = 0;
  head_ = 0;
  viewStart_ = 0;
  viewEnd_ = 0;
  UpdateYRange();
  fixedTimeScale_ = true;
  modified_ = false;
}

void tdatarec::AddSample(const TSample& sample) {
  const TSample copy = sample;
  int slot;
  if (count_ == Capacity) {
    // The oldest sample's slot takes the new one and the ring's start moves on.
    epoch_ = NextEpoch();
    slot = head_;
    head_ = head_ + 1 == Capacity ? 0 : head_ + 1;
  } else {
    slot = Slot(count_);
    ++count_;
  }
  samples_[slot] = copy;
  SetExtent(slot, SampleExtent(copy));
  viewEnd_ = copy.DateTime - samples_[head_].DateTime;
  if (scaleMode_ == 0) UpdateYRange();
  modified_ = true;
}

const TSample& tdatarec::Sample(int index) const {
  return samples_[Slot(index)];
}

double tdatarec::SampleValue(int index, int channel) const {
  return samples_[Slot(index)].Value[channel];
}

double tdatarec::RelTime(int index) const {
  if (count_ == 0) return 0;
  return samples_[Slot(index)].DateTime - samples_[head_].DateTime;
}

int tdatarec::IndexAtOrBefore(double t) const {
  int result = 0;
  int lo = 0;
  int hi = count_ - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (RelTime(mid) <= t) {
      result = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return result;
}

std::pair<int, int> tdatarec::ViewIndexes() const {
  ViewIndexesSeen& seen = viewIndexes_;
  if (seen.epoch != epoch_ || seen.count != count_ || seen.start != viewStart_ ||
      seen.end != viewEnd_) {
    seen = {epoch_,
            count_,
            viewStart_,
            viewEnd_,
            {IndexAtOrBefore(viewStart_), IndexAtOrAfter(viewEnd_)}};
  }
  return seen.indexes;
}

int tdatarec::IndexAtOrAfter(double t) const {
  if (count_ == 0) return 0;
  int result = count_ - 1;
  int lo = 0;
  int hi = count_ - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (RelTime(mid) >= t) {
      result = mid;
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return result;
}

void tdatarec::SetViewStart(double t) {
  if (t == viewStart_) return;
  viewStart_ = t;
  if (viewEnd_ < viewStart_) {
    viewStart_ = viewEnd_;
    viewEnd_ = t;
  }
  if (scaleMode_ == 0) UpdateYRange();
  modified_ = true;
}

void tdatarec::SetViewEnd(double t) {
  if (t == viewEnd_) return;
  viewEnd_ = t;
  if (viewEnd_ < viewStart_) {
    viewEnd_ = viewStart_;
    viewStart_ = t;
  }
  if (scaleMode_ == 0) UpdateYRange();
  modified_ = true;
}

void tdatarec::SetScaleMode(int mode) {
  if (mode == scaleMode_) return;
  scaleMode_ = mode;
  UpdateYRange();
  modified_ = true;
}

bool tdatarec::UpdateYRange() {
  const double oldMin = yMin_;
  const double oldMax = yMax_;
  if (scaleMode_ >= 1 && scaleMode_ <= 6) {
    const FixedScale& fixed = kFixedScales[static_cast<std::size_t>(scaleMode_ - 1)];
    yMin_ = fixed.yMin;
    yMax_ = fixed.yMax;
    gridStep_ = fixed.gridStep;
  } else if (scaleMode_ == 0) {
    if (count_ == 0) {
      yMin_ = 0;
      yMax_ = 20;
      gridStep_ = 4;
      rangeChanged_ = false;
      return false;
    }
    AutomaticRange();
  }
  rangeChanged_ = yMin_ != oldMin || yMax_ != oldMax;
  return rangeChanged_;
}

bool tdatarec::TakeRangeChanged() {
  const bool changed = rangeChanged_;
  rangeChanged_ = false;
  return changed;
}

void tdatarec::AutomaticRange() {
  // Every sample inside the window plus the one just before and the one just after it.
  const auto [first, last] = ViewIndexes();
  const Extent found = QueryExtent(first, last);
  const FittedYRange fitted = FitYRange(found.lo, found.hi, gridStep_);
  yMin_ = fitted.yMin;
  yMax_ = fitted.yMax;
  gridStep_ = fitted.gridStep;
}

// The tree keeps, among equal values, the one that comes first (by index, then channel), which
// is the one a plain scan with strict comparisons keeps; so results match it bit for bit, signed
// zeros included. Unreadable readings (the meter's marker, NaN, infinities) never count: one of
// them would stretch the range over millions of mT and flatten the real signal.
tdatarec::Extent tdatarec::SampleExtent(const TSample& sample) const {
  Extent e{kInf, -kInf};
  for (int c = 0; c < channelCount_; ++c) {
    const double v = sample.Value[c];
    if (!IsReadable(v)) continue;
    if (v < e.lo) e.lo = v;
    if (v > e.hi) e.hi = v;
  }
  return e;
}

void tdatarec::SetExtent(int slot, Extent extent) {
  std::size_t node = Capacity + slot;
  extents_[node] = extent;
  for (node /= 2; node >= 1; node /= 2) {
    Extent e = extents_[2 * node];
    Merge(e.lo, e.hi, extents_[2 * node + 1].lo, extents_[2 * node + 1].hi);
    extents_[node] = e;
  }
}

void tdatarec::RebuildExtents() {
  for (int i = 0; i < Capacity; ++i) {
    extents_[Capacity + i] = i < count_ ? SampleExtent(samples_[Slot(i)]) : Extent{kInf, -kInf};
  }
  for (std::size_t node = Capacity - 1; node >= 1; --node) {
    Extent e = extents_[2 * node];
    Merge(e.lo, e.hi, extents_[2 * node + 1].lo, extents_[2 * node + 1].hi);
    extents_[node] = e;
  }
}

tdatarec::Extent tdatarec::QuerySlots(int begin, int end) const {
  Extent left{kInf, -kInf};
  Extent right{kInf, -kInf};
  for (int l = begin + Capacity, r = end + Capacity; l < r; l /= 2, r /= 2) {
    if (l & 1) {
      Merge(left.lo, left.hi, extents_[l].lo, extents_[l].hi);
      ++l;
    }
    if (r & 1) {
      --r;
      Extent e = extents_[r];
      Merge(e.lo, e.hi, right.lo, right.hi);
      right = e;
    }
  }
  Merge(left.lo, left.hi, right.lo, right.hi);
  return left;
}

tdatarec::Extent tdatarec::QueryExtent(int first, int last) const {
  if (first > last || count_ == 0) return {kInf, -kInf};
  const int begin = Slot(first);
  const int end = Slot(last);
  if (begin <= end) return QuerySlots(begin, end + 1);
  Extent e = QuerySlots(begin, Capacity);
  const Extent wrapped = QuerySlots(0, end + 1);
  Merge(e.lo, e.hi, wrapped.lo, wrapped.hi);
  return e;
}
