#pragma once

#include <vector>

// Thinning of a trace before it is drawn. Drawn as 1-pixel segments that each include both end
// pixels, the points of a trace that share a column paint exactly that column from their lowest
// to their highest row, whatever their order. So each run of points in one column becomes one
// vertical segment, plus the segment that joins it to the previous column's last point, without
// changing a pixel. A join between neighbouring columns whose rows both columns' verticals already
// cover is left out: a segment's pixels lie between its end rows. A full record fitted to the plot
// shrinks from tens of thousands of segments to at most two per column. Pure arithmetic, no
// widgets.

struct PixelSegment {
  int X1 = 0;
  int Y1 = 0;
  int X2 = 0;
  int Y2 = 0;
  bool operator==(const PixelSegment&) const = default;
};

// Pixels to fill: columns X .. X + Width - 1, rows Y .. Y + Height - 1.
struct PixelRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The pixels in the columns [left, right) of segments drawn as 1-pixel lines, each widened by a
// pixel to every side: a line three pixels wide, as rectangles of one colour, a column wide, that
// do not overlap, which cost a fraction of what stroking a wide pen costs.
class WideTrace {
 public:
  // The rectangles; valid until the next call.
  const std::vector<PixelRect>& Widen(const std::vector<PixelSegment>& segments, int left,
                                      int right);

  // The rows Top..Bottom of column X.
  struct ColumnRun {
    int X = 0;
    int Top = 0;
    int Bottom = 0;
  };

 private:
  // Where a column's runs lie apart (a gap in the trace): each column's runs sorted and joined.
  const std::vector<PixelRect>& WidenApart(const std::vector<PixelSegment>& segments, int left,
                                           int right);

  std::vector<ColumnRun> hulls_;  // the rows of each column from left - 1 to right
  std::vector<ColumnRun> runs_;
  std::vector<ColumnRun> spare_;  // the columns of a longer segment
  std::vector<PixelRect> rects_;
};

class TraceSegments {
 public:
  void Clear();
  // Adds the next point of the trace, in sample order.
  void Add(int x, int y) {
    if (open_ && x == x_) {
      min_ = y < min_ ? y : min_;
      max_ = y > max_ ? y : max_;
      last_ = y;
      return;
    }
    StartColumn(x, y);
  }
  // Ends the trace before the next point: a reading that cannot be drawn leaves a gap.
  void Break() {
    FlushColumn();
    open_ = false;
  }
  // The segments to draw; valid until the next Add or Clear.
  const std::vector<PixelSegment>& Segments();

 private:
  void StartColumn(int x, int y);
  void FlushColumn();

  std::vector<PixelSegment> segments_;
  bool open_ = false;  // a column run is pending
  int x_ = 0;
  int min_ = 0;
  int max_ = 0;
  int first_ = 0;
  int last_ = 0;
  // The join into the pending column, decided once that column's rows are known, and the rows
  // of the column it comes from.
  bool joinPending_ = false;
  PixelSegment join_;
  int joinMin_ = 0;
  int joinMax_ = 0;
};
