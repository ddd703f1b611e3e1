#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "acquisition/locale_separators.h"
#include "acquisition/sample.h"

class TRSth;
class SpreadsheetApp;
class ExportFeedback;

// Spacing of the chart's horizontal grid lines in mT, by GridStep index.
inline constexpr std::array<double, 12> GridSteps = {0.2, 0.5, 1,   2,   5,   10,
                                                     20,  50,  100, 200, 500, 1000};

// Whole seconds of a relative time t (days): t * 86400 cut toward zero, plus one when roundUp is
// true and t lies beyond the cut value. Clamped to the 32-bit range; NaN gives 0.
std::int32_t WholeSeconds(bool roundUp, double t);

// One time series of samples with the way it is viewed: a visible time window, a Y range with
// its grid step and the Y scale mode (0 automatic, 1..6 fixed ranges).
class tdatarec {
 public:
  static constexpr int Capacity = 21600;

  // A new, empty live record; throws SilentAbort when the thread has no usable meter.
  static std::unique_ptr<tdatarec> CreateLive(const TRSth& acquisition);
  // A record read from a raw record file; throws SilentAbort on any failure.
  static std::unique_ptr<tdatarec> LoadFromFile(const std::string& fileName);
  virtual ~tdatarec();

  int ChannelCount() const;
  int Count() const;
  bool Modified() const;
  int GridStep() const;
  double ViewStart() const;
  double ViewEnd() const;
  double YMin() const;
  double YMax() const;
  int ScaleMode() const;
  bool FixedTimeScale() const;
  // Switching the time scale does not mark the record modified.
  void SetFixedTimeScale(bool fixed);

  void Clear();
  void AddSample(const TSample& sample);
  const TSample& Sample(int index) const;
  double SampleValue(int index, int channel) const;
  double RelTime(int index) const;
  int IndexAtOrBefore(double t) const;
  int IndexAtOrAfter(double t) const;
  void SetViewStart(double t);
  void SetViewEnd(double t);
  void SetScaleMode(int mode);
  bool UpdateYRange();
  bool TakeRangeChanged();

  // Raw record file; throws SilentAbort on failure and leaves any earlier file intact.
  void SaveToFile(const std::string& fileName);
  void ExportToText(const std::string& fileName, const LocaleSeparators& locale) const;
  void ExportToExcel(const std::string& fileName, const LocaleSeparators& locale,
                     SpreadsheetApp& spreadsheet, ExportFeedback& feedback) const;

 private:
  tdatarec();
  // Storage and fields are private; see datarec.cpp.
};
