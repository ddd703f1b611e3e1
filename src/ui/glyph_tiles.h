#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

// Glyphs drawn once each over a plain background, then copied where a text places them. Blending a
// glyph's coverage into an image costs thousands of instructions and many mispredicted branches per
// character; a copy of its pixels costs a few rows of memcpy. The copy shows exactly what QPainter
// draws, as long as the pen positions keep to the quarter-pixel grid the tiles are drawn for (Snap)
// and glyphs whose ink shares pixels are drawn together (Group).
class GlyphTiles {
 public:
  // The tiles are kept for one font, text colour and background; another drops them.
  void Use(const QRawFont& font, const QColor& colour, QRgb background);
  QRgb Background() const { return background_; }

  // The pen position on the quarter-pixel grid.
  static QPointF Snap(QPointF pen);

  // A glyph's ink where a text places it: its tile, the tile's top left in the image, and where
  // the pixels are copied from (its own tile, or that of the group it was drawn with).
  struct Ink {
    int tile = -1;
    QPoint at;
    int group = -1;
    QPoint groupAt;
    // what the group's key needs: the glyph, its quarters and its pen's pixel
    quint32 glyph = 0;
    int quarters = 0;
    QPoint pen;
  };
  // The ink of the glyph drawn at pen (on the grid); false where it cannot be copied (its ink
  // reaches beyond what a tile holds).
  bool Place(quint32 glyph, QPointF pen, Ink& ink);
  // Glyphs whose ink shares a stretch of a pixel row blend there: they are drawn together, in
  // the text's order, into a tile of their group, from which each is then copied.
  void Group(std::span<Ink> inks);
  // Copies the ink that lies in area into image (32-bit, its area filled with the background).
  void Copy(const Ink& ink, const QRect& area, QImage& image) const;

 private:
  struct Tile {
    bool usable = false;
    QRect ink;     // from the pen position's pixel
    QImage image;  // the pixels of ink
    // Per row of ink, the first and last column with ink (first > last: none).
    std::vector<std::pair<int, int>> spans;
  };
  // Glyphs drawn together: the image and its top left from the first one's pen pixel.
  struct GroupTile {
    QImage image;
    QPoint offset;
  };
  Tile Draw(quint32 glyph, int quarterX, int quarterY) const;
  int GroupOf(std::span<const Ink> inks, std::span<const std::size_t> members);
  std::size_t Root(std::size_t i);
  // Whether a stretch of a pixel row has ink of both.
  bool Share(const Ink& a, const Ink& b);
  bool RowsShare(const Ink& a, const Ink& b) const;

  QRawFont font_;
  QColor colour_;
  QRgb background_ = 0;
  std::vector<int> flat_;                         // glyph * 16 + quarters to tiles_, -1: none
  std::unordered_map<std::uint64_t, int> index_;  // the same for glyphs past flat_
  std::vector<Tile> tiles_;
  std::unordered_map<std::uint64_t, bool> shared_;  // Share's answers: tiles and offset
  // Group tiles by their glyphs, quarters and pen offsets
  struct KeyHash {
    std::size_t operator()(const std::vector<std::int64_t>& key) const;
  };
  std::unordered_map<std::vector<std::int64_t>, int, KeyHash> groupIndex_;
  std::vector<GroupTile> groups_;
  // Group's, kept to spare allocations per text
  std::vector<std::size_t> order_;
  std::vector<std::size_t> parent_;
  std::vector<int> reach_;
  std::vector<std::size_t> roots_;
  std::vector<std::size_t> sizes_;
  std::vector<std::size_t> members_;
  std::vector<std::int64_t> key_;
};
