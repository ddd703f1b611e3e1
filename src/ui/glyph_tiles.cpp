/*
 * Draws text by copying pixels: a glyph is rendered once per quarter-pixel position, kept as a
 * tile and copied from there on. A text goes through Use, then Place for its glyphs, then Group
 * over the placed inks, then Copy for each ink. Place fills an Ink with a tile number and pixel
 * position, and Group finds inks whose rows run into each other and gives them one image drawn
 * together. The numbers in an Ink index the cached vectors, so they hold only until Use empties
 * those.
 */
#include "ui/glyph_tiles.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Enough for the few fonts and sizes of one label; a label that goes through many is redrawn.
constexpr std::size_t MaxTiles = 2048;
constexpr std::size_t FlatGlyphs = 1024;

}  // namespace

// Must come before the text's first Place. The size limits are tested here and not while tiles are
// added, so the caches may pass them during a text, but the numbers already handed out stay valid.
void GlyphTiles::Use(const QRawFont& font, const QColor& colour, QRgb background) {
  if (font_ == font && colour_ == colour && background_ == background &&
      tiles_.size() + groups_.size() < MaxTiles && shared_.size() < 4 * MaxTiles) {
    return;
  }
  font_ = font;
  colour_ = colour;
  background_ = background;
  // All go together: the index tables hold tile and group numbers, and the keys of shared_ contain
  // tile numbers, so one left behind would answer for different glyphs.
  index_.clear();
  flat_.clear();
  tiles_.clear();
  groupIndex_.clear();
  groups_.clear();
  shared_.clear();
}

// Rounds to the quarter-pixel grid that Place uses: 1.13 becomes 4.52 quarters, rounded to 5, so
// 1.25.
QPointF GlyphTiles::Snap(QPointF pen) {
  return {std::round(pen.x() * 4) / 4, std::round(pen.y() * 4) / 4};
}

// False means that the glyph has no usable tile; ink is then left untouched.
bool GlyphTiles::Place(quint32 glyph, QPointF pen, Ink& ink) {
  // The pen on the grid: its pixel and which quarter of it.
  const auto qx = static_cast<std::int64_t>(std::lround(pen.x() * 4));
  const auto qy = static_cast<std::int64_t>(std::lround(pen.y() * 4));
  // The low two bits give the quarter for negative positions too: a pen at -0.25 has qx = -1 and
  // fx = 3, and the pixel below becomes (-1 - 3) / 4 = -1. As qx - fx is a multiple of 4, the
  // division never rounds.
  const auto fx = static_cast<int>(qx & 3);
  const auto fy = static_cast<int>(qy & 3);
  const int quarters = fy << 2 | fx;
  // A font's common glyphs have small indexes: theirs are looked up directly.
  int* slot = nullptr;
  if (glyph < FlatGlyphs) {
    // Sixteen entries per glyph, one for each pair of quarters; -1 marks a tile not drawn yet.
    if (flat_.empty()) flat_.assign(FlatGlyphs * 16, -1);
    slot = &flat_[std::size_t{glyph} * 16 + static_cast<std::size_t>(quarters)];
  } else {
    slot =
        &index_.try_emplace((std::uint64_t{glyph} << 4) | static_cast<std::uint64_t>(quarters), -1)
             .first->second;
  }
  if (*slot < 0) {
    *slot = static_cast<int>(tiles_.size());
    // An unusable tile is kept as well, so a glyph that fails is not rendered again at each use.
    tiles_.push_back(Draw(glyph, fx, fy));
  }
  const Tile& tile = tiles_[static_cast<std::size_t>(*slot)];
  if (!tile.usable) return false;
  ink.tile = *slot;
  ink.group = -1;
  ink.glyph = glyph;
  ink.quarters = quarters;
  ink.pen = QPoint(static_cast<int>((qx - fx) / 4), static_cast<int>((qy - fy) / 4));
  ink.at = ink.pen + tile.ink.topLeft();
  return true;
}

GlyphTiles::Tile GlyphTiles::Draw(quint32 glyph, int quarterX, int quarterY) const {
  // The glyph with three pixels to spare each way; ink that reaches the edge is not trusted.
  const QRectF bounds = font_.boundingRect(glyph);
  // Bounds from 0.5 to 7.2 give left = -3 and width = 8 + 4 + 3 = 15. The extra pixel on the right
  // and at the bottom makes room for the quarter shift of up to 0.75.
  const int left = static_cast<int>(std::floor(bounds.left())) - 3;
  const int top = static_cast<int>(std::floor(bounds.top())) - 3;
  const int width = std::max(1, static_cast<int>(std::ceil(bounds.right())) + 4 - left);
  const int height = std::max(1, static_cast<int>(std::ceil(bounds.bottom())) + 4 - top);
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(background_);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    painter.setPen(colour_);
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(-left + quarterX / 4.0, -top + quarterY / 4.0)});
    painter.drawGlyphRun(QPointF(), run);
  }
  Tile tile;
  int inkLeft = width, inkRight = -1, inkTop = height, inkBottom = -1;
  // Each row's first and last ink column; {width, -1}, with last before first, marks a row without
  // ink.
  std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(height), {width, -1});
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    auto& span = spans[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      if (row[x] == background_) continue;
      span.first = std::min(span.first, x);
      span.second = x;
    }
    if (span.second < 0) continue;
    inkLeft = std::min(inkLeft, span.first);
    inkRight = std::max(inkRight, span.second);
    inkTop = std::min(inkTop, y);
    inkBottom = y;
  }
  if (inkBottom < 0) {
    tile.usable = true;  // a space: nothing to copy
    return tile;
  }
  // Returned before usable is set, so Place refuses the glyph.
  if (inkLeft == 0 || inkTop == 0 || inkRight == width - 1 || inkBottom == height - 1) return tile;
  const QRect ink(QPoint(inkLeft, inkTop), QPoint(inkRight, inkBottom));
  tile.usable = true;
  // From image coordinates to ones relative to the pen's pixel: with left = -3, ink that starts in
  // column 4 lies 1 pixel right of the pen.
  tile.ink = ink.translated(left, top);
  tile.image = image.copy(ink);
  for (int y = inkTop; y <= inkBottom; ++y) {
    auto span = spans[static_cast<std::size_t>(y)];
    if (span.second >= 0) {
      span.first -= inkLeft;
      span.second -= inkLeft;
    }
    // Rows without ink are pushed too, since Copy and RowsShare index spans by row. Only a blank
    // glyph has no spans at all, which is how Group recognises it.
    tile.spans.push_back(span);
  }
  return tile;
}

// The representative of the set that ink i belongs to, an entry that is its own parent. The walk
// shortens the chain as it goes, which keeps later lookups quick.
std::size_t GlyphTiles::Root(std::size_t i) {
  while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
  return i;
}

bool GlyphTiles::Share(const Ink& a, const Ink& b) {
  // The same two glyphs meet again and again at the same offset (digits side by side): the
  // answer is kept, which spares comparing their rows each time.
  const QPoint offset = b.at - a.at;
  if (a.tile < 0x10000 && b.tile < 0x10000 && std::abs(offset.x()) < 0x8000 &&
      std::abs(offset.y()) < 0x8000) {
    // Four fields of 16 bits. The range test above keeps them distinct: an offset of -1 is stored
    // as 0xFFFF, which no accepted positive offset reaches.
    const std::uint64_t key = std::uint64_t(a.tile) << 48 | std::uint64_t(b.tile) << 32 |
                              std::uint64_t(offset.x() & 0xFFFF) << 16 |
                              std::uint64_t(offset.y() & 0xFFFF);
    const auto [known, added] = shared_.try_emplace(key, false);
    if (added) known->second = RowsShare(a, b);
    return known->second;
  }
  return RowsShare(a, b);
}

// Compares the stretches from first to last ink, not single pixels, because Copy copies whole
// stretches, gaps included. A stretch over 10..15 and one from 15 on share a pixel; from 16 on
// they do not.
bool GlyphTiles::RowsShare(const Ink& a, const Ink& b) const {
  const Tile& ta = tiles_[static_cast<std::size_t>(a.tile)];
  const Tile& tb = tiles_[static_cast<std::size_t>(b.tile)];
  const QRect both = QRect(a.at, ta.ink.size()) & QRect(b.at, tb.ink.size());
  for (int y = both.top(); y <= both.bottom(); ++y) {
    const auto& sa = ta.spans[static_cast<std::size_t>(y - a.at.y())];
    const auto& sb = tb.spans[static_cast<std::size_t>(y - b.at.y())];
    if (sa.second < sa.first || sb.second < sb.first) continue;
    if (std::max(sa.first + a.at.x(), sb.first + b.at.x()) <=
        std::min(sa.second + a.at.x(), sb.second + b.at.x())) {
      return true;
    }
  }
  return false;
}

// Expects inks placed since the last Use. An ink that meets no other keeps group -1 and is copied
// from its own tile.
void GlyphTiles::Group(std::span<Ink> inks) {
  parent_.resize(inks.size());
  for (std::size_t i = 0; i < inks.size(); ++i) {
    parent_[i] = i;
    inks[i].group = -1;
  }
  const auto inked = [&](const Ink& ink) {
    return !tiles_[static_cast<std::size_t>(ink.tile)].spans.empty();
  };
  const auto right = [&](const Ink& ink) {
    return ink.at.x() + tiles_[static_cast<std::size_t>(ink.tile)].ink.width() - 1;
  };
  bool any = false;
  const auto join = [&](std::size_t a, std::size_t b) {
    parent_[Root(a)] = Root(b);
    any = true;
  };
  // A text's lines (runs of one pen row) whose ink lies below that of the lines before it are
  // compared line by line: each ink against those before it in its line that reach it, found
  // through the rightmost reach so far.
  bool linesApart = true;
  int bottom = std::numeric_limits<int>::min();
  for (std::size_t start = 0; start < inks.size() && linesApart;) {
    std::size_t end = start;
    int top = std::numeric_limits<int>::max();
    int lineBottom = std::numeric_limits<int>::min();
    for (; end < inks.size() && inks[end].pen.y() == inks[start].pen.y(); ++end) {
      if (!inked(inks[end])) continue;
      const int height = tiles_[static_cast<std::size_t>(inks[end].tile)].ink.height();
      top = std::min(top, inks[end].at.y());
      lineBottom = std::max(lineBottom, inks[end].at.y() + height - 1);
    }
    // A line of blanks only leaves top at the maximum and lineBottom at the minimum, so it passes
    // and does not move bottom.
    linesApart = top > bottom;
    bottom = std::max(bottom, lineBottom);
    start = end;
  }
  if (linesApart) {
    reach_.resize(inks.size());
    for (std::size_t j = 0; j < inks.size(); ++j) {
      const bool newLine = j == 0 || inks[j].pen.y() != inks[j - 1].pen.y();
      const int before = newLine ? std::numeric_limits<int>::min() : reach_[j - 1];
      // The reach never falls within a line, so the search back can stop at the first one that is
      // too short: with reaches 5, 11 and 18 and an ink starting at 12, only the third is
      // compared.
      reach_[j] = inked(inks[j]) ? std::max(before, right(inks[j])) : before;
      if (!inked(inks[j])) continue;
      for (std::size_t i = j;
           i-- > 0 && inks[i].pen.y() == inks[j].pen.y() && reach_[i] >= inks[j].at.x();) {
        if (inked(inks[i]) && Share(inks[i], inks[j])) join(i, j);
      }
    }
  } else {
    // Otherwise across the whole text from left to right, each against those that begin before
    // it ends.
    order_.clear();
    for (std::size_t i = 0; i < inks.size(); ++i) {
      if (inked(inks[i])) order_.push_back(i);
    }
    std::sort(order_.begin(), order_.end(),
              [&](std::size_t a, std::size_t b) { return inks[a].at.x() < inks[b].at.x(); });
    for (std::size_t k = 0; k < order_.size(); ++k) {
      // Sorted by left edge, so the first ink that begins beyond the right edge of this one ends
      // the search.
      for (std::size_t m = k + 1;
           m < order_.size() && inks[order_[m]].at.x() <= right(inks[order_[k]]); ++m) {
        if (Share(inks[order_[k]], inks[order_[m]])) join(order_[k], order_[m]);
      }
    }
  }
  if (!any) return;
  // The groups' members, each group's together and in the text's order: a text has few groups,
  // each found by its first member.
  roots_.resize(inks.size());
  sizes_.assign(inks.size(), 0);
  for (std::size_t i = 0; i < inks.size(); ++i) ++sizes_[roots_[i] = Root(i)];
  for (std::size_t i = 0; i < inks.size(); ++i) {
    const std::size_t root = roots_[i];
    if (sizes_[root] < 2) continue;
    // Marks the group as done: its later members then see a size below 2 and are skipped.
    sizes_[root] = 0;
    members_.clear();
    for (std::size_t j = i; j < inks.size(); ++j) {
      if (roots_[j] == root) members_.push_back(j);
    }
    const int group = GroupOf(inks, members_);
    // Read after GroupOf, which may have added the group and moved the vector's contents.
    const QPoint at = inks[members_.front()].pen + groups_[static_cast<std::size_t>(group)].offset;
    for (const std::size_t j : members_) {
      inks[j].group = group;
      inks[j].groupAt = at;
    }
  }
}

// Order counts in the hash, as it does in the key.
std::size_t GlyphTiles::KeyHash::operator()(const std::vector<std::int64_t>& key) const {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const std::int64_t part : key) {
    hash = (hash ^ static_cast<std::uint64_t>(part)) * 0x100000001B3ULL;
  }
  return static_cast<std::size_t>(hash);
}

// Finds or draws the image for these glyphs in this arrangement. Pens enter the key relative to
// the first member, so the same pair at x = 40 and at x = 300 shares one image.
int GlyphTiles::GroupOf(std::span<const Ink> inks, std::span<const std::size_t> members) {
  const QPoint origin = inks[members.front()].pen;
  key_.clear();
  for (std::size_t j : members) {
    const Ink& ink = inks[j];
    key_.push_back(std::int64_t{ink.glyph} << 4 | ink.quarters);
    // The unsigned cast keeps a negative y from spreading its sign bits over the x half.
    key_.push_back(std::int64_t{ink.pen.x() - origin.x()} << 32 |
                   static_cast<std::uint32_t>(ink.pen.y() - origin.y()));
  }
  const auto [found, added] = groupIndex_.try_emplace(key_, static_cast<int>(groups_.size()));
  if (!added) return found->second;
  // Their inks' rectangles hold all they draw.
  QRect bounds;
  for (std::size_t j : members) {
    bounds |= QRect(inks[j].at, tiles_[static_cast<std::size_t>(inks[j].tile)].ink.size());
  }
  GroupTile group;
  group.offset = bounds.topLeft() - origin;
  group.image = QImage(bounds.size(), QImage::Format_RGB32);
  group.image.fill(background_);
  QList<quint32> indexes;
  QList<QPointF> positions;
  for (std::size_t j : members) {
    const Ink& ink = inks[j];
    indexes.push_back(ink.glyph);
    positions.push_back(QPointF(ink.pen - bounds.topLeft()) +
                        QPointF((ink.quarters & 3) / 4.0, (ink.quarters >> 2) / 4.0));
  }
  {
    QPainter painter(&group.image);
    painter.setPen(colour_);
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    // One run draws all members onto one background, so where they overlap their ink blends; tiles
    // copied over each other would cover a neighbour's ink with background.
    painter.drawGlyphRun(QPointF(), run);
  }
  groups_.push_back(std::move(group));
  return found->second;
}

// The area must lie within the image, which must have 32-bit pixels: the rows are written without
// further checks.
void GlyphTiles::Copy(const Ink& ink, const QRect& area, QImage& image) const {
  const Tile& tile = tiles_[static_cast<std::size_t>(ink.tile)];
  const QRect r = QRect(ink.at, tile.ink.size()) & area;
  if (r.isEmpty()) return;
  const QImage& from =
      ink.group < 0 ? tile.image : groups_[static_cast<std::size_t>(ink.group)].image;
  const QPoint fromAt = ink.group < 0 ? ink.at : ink.groupAt;
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  for (int y = r.top(); y <= r.bottom(); ++y) {
    // The stretch comes from the glyph's own tile even when the pixels come from the group's
    // image, so each member copies its part and together they complete the group. Where two
    // stretches overlap, both write the same pixels.
    const auto& span = tile.spans[static_cast<std::size_t>(y - ink.at.y())];
    // Between a row's first and last ink the tile holds what drawing leaves there, ink or
    // background; no glyph outside the group has ink in that stretch of the row.
    const int first = std::max(span.first + ink.at.x(), r.left());
    const int last = std::min(span.second + ink.at.x(), r.right());
    if (first > last) continue;
    const uchar* source = from.constScanLine(y - fromAt.y()) + (first - fromAt.x()) * sizeof(QRgb);
    std::memcpy(bits + y * stride + first * static_cast<qsizetype>(sizeof(QRgb)), source,
                static_cast<std::size_t>(last - first + 1) * sizeof(QRgb));
  }
}
