#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "chart/chart_mapping.h"
#include "chart/chart_trace.h"

class tdatarec;

// A run of a trace's readable samples that share a column, kept as values rather than rows so that
// a new Y range needs no pass over the samples: rows follow values monotonically, so the run's
// lowest and highest values give its extreme rows.
struct EnvelopePiece {
  int X = 0;
  double First = 0;  // the run's first and last values, where the joins to its neighbours end
  double Last = 0;
  double Low = 0;
  double High = 0;
  bool Joined = false;  // a segment joins it to the previous piece (no unreadable reading between)
};

// Per-column min/max envelope of a record's traces over the plot area: the samples drawn in the
// plot's columns plus the last one left of them and the first one right of them. It is built once
// for a view and extended as samples are appended, so that a repaint draws a few segments per
// column and never passes over the record. Pure arithmetic, no widgets.
class TraceEnvelope {
 public:
  // Brings the envelope up to date for rec drawn with time over time's plot columns: rebuilt
  // when the mapping or the record's earlier samples changed, otherwise extended by the samples
  // appended since (at most up to the first one right of the plot). With magnitude, a three-axis
  // record's |B| is channel 3.
  void Update(const tdatarec& rec, const TimeMapping& time, bool magnitude = false);

  const std::vector<EnvelopePiece>& Pieces(int channel) const {
    return pieces_[static_cast<std::size_t>(channel)];
  }

  // Feeds trace with the points of channel whose segments can reach the columns [left, right):
  // the pieces in those columns and their neighbours on either side. Drawn as TraceSegments, they
  // cover exactly the pixels that every segment between the samples would. Only pieces in the
  // columns [first, last] count: the trace of a stretch, without the joins that lead into it and
  // out of it.
  void Trace(int channel, int left, int right, const ValueMapping& value, TraceSegments& trace,
             int first = std::numeric_limits<int>::min(),
             int last = std::numeric_limits<int>::max()) const;

 private:
  void Rebuild(const tdatarec& rec, const TimeMapping& time, bool magnitude);
  // Adds samples from next_ on while they lie inside or just right of the plot.
  void Extend(const tdatarec& rec);
  void Add(const tdatarec& rec, int index, int x);

  bool valid_ = false;
  std::uint64_t epoch_ = 0;
  TimeMapping time_ = TimeMapping::Fixed(ChartGeometry{}, 0);
  bool magnitude_ = false;
  int channels_ = 0;
  int next_ = 0;         // the next sample to add
  bool closed_ = false;  // the first sample right of the plot is in: later ones cannot show
  std::array<std::vector<EnvelopePiece>, 4> pieces_;
  std::array<bool, 4> broken_{};  // an unreadable reading came after the channel's last piece
};
