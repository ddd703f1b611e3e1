#pragma once

#include <vector>

// Thinning of a trace before it is drawn. A 1-pixel polyline whose consecutive points share a
// column only paints that column from the lowest to the highest of those points, so each run of
// points in one column can be replaced by its first, lowest, highest and last point without
// changing a pixel. A full record fitted to the plot shrinks from tens of thousands of segments
// to a few per column. Pure arithmetic, no widgets.

struct PixelPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const PixelPoint&) const = default;
};

class TracePolyline {
 public:
  void Clear();
  void Add(int x, int y);
  // The thinned polyline; valid until the next Add or Clear.
  const std::vector<PixelPoint>& Points();

 private:
  void FlushColumn();
  void Emit(int x, int y);

  std::vector<PixelPoint> points_;
  bool open_ = false;  // a column run is pending
  int x_ = 0;
  int first_ = 0;
  int min_ = 0;
  int max_ = 0;
  int last_ = 0;
};
