#include "ui/glyph_tiles.h"

#include <gtest/gtest.h>
#include <QFont>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <vector>

#include "window_fixture.h"

namespace {

QFont Font(const char* family, int pixels, bool bold, bool italic) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

struct Placed {
  std::vector<quint32> glyphs;
  std::vector<QPointF> pens;
};

// The text's glyphs one after another from start, their pens on the tiles' grid.
Placed Place(const QRawFont& font, const QString& text, QPointF start) {
  Placed placed;
  QPointF pen = start;
  for (const quint32 glyph : font.glyphIndexesForString(text)) {
    placed.glyphs.push_back(glyph);
    placed.pens.push_back(GlyphTiles::Snap(pen));
    pen.rx() += font.advancesForGlyphIndexes(QList<quint32>{glyph}).value(0).x();
  }
  return placed;
}

const QColor kColour(160, 255, 160);
const QRgb kBackground = QColor(0, 48, 0).rgba();

// Copies placed from tiles into an image, whole and a part of it, and compares both with what
// QPainter draws. Returns whether some glyphs were drawn in a group.
bool ExpectCopiedAsDrawn(GlyphTiles& tiles, const QRawFont& font, const Placed& placed) {
  QImage drawn(460, 100, QImage::Format_RGB32);
  drawn.fill(kBackground);
  {
    QPainter painter(&drawn);
    painter.setPen(kColour);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(QList<quint32>(placed.glyphs.begin(), placed.glyphs.end()));
    run.setPositions(QList<QPointF>(placed.pens.begin(), placed.pens.end()));
    painter.drawGlyphRun(QPointF(), run);
  }
  std::vector<GlyphTiles::Ink> inks(placed.glyphs.size());
  for (std::size_t i = 0; i < inks.size(); ++i) {
    EXPECT_TRUE(tiles.Place(placed.glyphs[i], placed.pens[i], inks[i]));
  }
  tiles.Group(inks);
  QImage copied(drawn.size(), QImage::Format_RGB32);
  copied.fill(kBackground);
  for (const GlyphTiles::Ink& ink : inks) tiles.Copy(ink, copied.rect(), copied);
  EXPECT_EQ(copied, drawn);
  // A part of the image takes only the part of each ink inside it.
  QImage part(drawn.size(), QImage::Format_RGB32);
  part.fill(kBackground);
  const QRect area(40, 10, 90, 25);
  for (const GlyphTiles::Ink& ink : inks) tiles.Copy(ink, area, part);
  QImage expected(drawn.size(), QImage::Format_RGB32);
  expected.fill(kBackground);
  QPainter(&expected).drawImage(area.topLeft(), drawn, area);
  EXPECT_EQ(part, expected);
  return std::any_of(inks.begin(), inks.end(),
                     [](const GlyphTiles::Ink& ink) { return ink.group >= 0; });
}

// Copied from tiles, a text shows the pixels QPainter draws for it: in the window's fonts (the
// readings' large bold italic, whose neighbours' ink shares columns, the small bold of |B|, the
// hold's small plain one), at each quarter of a pixel, with glyphs whose ink blends with their
// neighbour's ("44", "14", "|B|"), in one line or two.
TEST(GlyphTiles, CopiedTextsArePixelForPixelWhatQPainterDraws) {
  EnsureQtApp();
  const QFont fonts[] = {
      Font("Liberation Sans", 35, true, true), Font("Liberation Sans", 13, true, false),
      Font("Liberation Sans", 10, false, false), Font("DejaVu Sans", 11, false, true)};
  const QString texts[] = {"+119.5 mT ", "\u0394-1144 G HIGH ", "|B| \u0394+141.4 \u00b5T",
                           "X max +1,6 mT 10:00:01, min -44 mT", "1111 4444 7777 //// ffff"};
  int grouped = 0;
  for (const QFont& qfont : fonts) {
    const QRawFont font = QRawFont::fromFont(qfont);
    GlyphTiles tiles;
    tiles.Use(font, kColour, kBackground);
    for (const QString& text : texts) {
      // One line, or a second one below it: apart, or so close that their ink meets.
      for (const auto& [shift, second] : {std::pair{0.0, 0.0},
                                          {0.25, 0.0},
                                          {0.5, 0.0},
                                          {0.75, 0.0},
                                          {0.1, 0.0},
                                          {0.6, 0.0},
                                          {0.25, 45.0},
                                          {0.5, 7.5},
                                          {0.0, 3.0}}) {
        SCOPED_TRACE(qfont.family().toStdString() + " " + text.toStdString() + " " +
                     std::to_string(shift) + " " + std::to_string(second));
        Placed placed = Place(font, text, QPointF(5 + shift, 40 + shift));
        if (second != 0) {
          const Placed next = Place(font, text, QPointF(5 + shift, 40 + shift + second));
          placed.glyphs.insert(placed.glyphs.end(), next.glyphs.begin(), next.glyphs.end());
          placed.pens.insert(placed.pens.end(), next.pens.begin(), next.pens.end());
        }
        grouped += ExpectCopiedAsDrawn(tiles, font, placed);
      }
    }
  }
  // The texts went through glyphs drawn in groups, not only through glyphs apart.
  EXPECT_GT(grouped, 0);
}

// Ink that reaches past a neighbour without ink in its rows: two underscores with an apostrophe
// between them, the second drawn over the first.
TEST(GlyphTiles, InkThatReachesPastANeighbourIsDrawnWithIt) {
  EnsureQtApp();
  const QRawFont font = QRawFont::fromFont(Font("Liberation Sans", 35, true, false));
  GlyphTiles tiles;
  tiles.Use(font, kColour, kBackground);
  const QList<quint32> glyphs = font.glyphIndexesForString("_'_");
  ASSERT_EQ(glyphs.size(), 3);
  const Placed placed{{glyphs[0], glyphs[1], glyphs[2]},
                      {QPointF(10, 50), QPointF(14.25, 50), QPointF(19.5, 50)}};
  EXPECT_TRUE(ExpectCopiedAsDrawn(tiles, font, placed));
}

}  // namespace
