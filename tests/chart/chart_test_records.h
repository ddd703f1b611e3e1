#pragma once

#include <memory>
#include <vector>

#include "records/datarec.h"

// Records for the chart tests, built through the record's public operations. Sample 0 lies at
// date-time 0 so that relative times in whole seconds are exact doubles.
struct TestSample {
  double Seconds;
  double X = 0;
  double Y = 0;
  double Z = 0;
};

inline std::unique_ptr<tdatarec> MakeRecord(int channels, const std::vector<TestSample>& samples,
                                            int scaleMode = 4) {
  auto rec = tdatarec::CreateEmpty(channels, 0, 20, scaleMode);
  for (const TestSample& s : samples) rec->AddSample(TSample{s.Seconds / 86400, {s.X, s.Y, s.Z}});
  return rec;
}

// Sets the window in seconds; the end goes first, since the start may lie past the current end.
inline void SetWindow(tdatarec& rec, double startSeconds, double endSeconds) {
  rec.SetViewEnd(endSeconds / 86400);
  rec.SetViewStart(startSeconds / 86400);
}
