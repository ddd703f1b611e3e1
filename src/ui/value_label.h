#pragma once

#include <QBrush>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QRawFont>
#include <QStaticText>
#include <array>
#include <utility>
#include <vector>

#include "ui/glyph_tiles.h"

// A label for a reading that changes with every sample. It keeps an image of what it shows and
// draws again only the characters that changed, so that what stays from one reading to the next
// (a unit, "Δ", an alarm word, most digits) costs nothing. On a plain background the characters
// are copied from glyphs drawn once (GlyphTiles) rather than drawn each time. It paints its whole
// rectangle itself: with its own background where it fills one, else with that of the widget that
// does. Its text is plain, in one line or several; one with characters that need shaping (right to
// left, combining) QLabel draws.
class ValueLabel final : public QLabel {
 public:
  ValueLabel(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // A character of the label's font is drawn as its glyph, together with the others; one that
  // the font lacks, as a text of its own in whatever font has it.
  struct Glyph {
    quint32 index = 0;  // in font_; 0: not there
    QStaticText text;
    qreal advance = 0;
  };
  // A character where the image has it: its line's top and its left edge.
  struct Placed {
    QPointF at;
    QPointF pen;  // where its glyph is drawn: its baseline, on the tiles' grid
    qreal advance = 0;
    int glyph = 0;
    char16_t c = 0;
  };
  // What the image was drawn on and with; any change draws it whole.
  struct Look {
    QSize size;
    qreal ratio = 1;
    QBrush background;
    QPoint origin;
    QColor colour;
    Qt::Alignment alignment;
    QRect contents;
    bool operator==(const Look&) const = default;
  };

  static bool DrawnByCharacter(const QString& text);
  int GlyphOf(char16_t c);
  Look CurrentLook() const;
  // Where the alignment puts the text's characters.
  void Place(const QString& text);
  // Draws into the image what changed since the last text.
  void Update(const QString& text);
  void DrawGlyphs(QPainter& painter, const QRectF& within);
  // Whether the text can be copied from tiles; fills inks_ when it can.
  bool Tiled();
  // Fills area with the background and copies the characters' ink into it.
  void CopyGlyphs(const QRect& area);
  QRectF Cell(const Placed& placed) const;

  QImage image_;
  Look look_;
  bool whole_ = true;  // the image must be drawn whole
  QString drawn_;      // the text in the image
  std::vector<Placed> placed_;
  std::vector<Placed> previous_;  // of the text before
  QRawFont font_;                 // the label's font
  qreal ascent_ = 0;
  std::vector<Glyph> glyphs_;  // of its characters
  QList<quint32> runIndexes_;  // the glyphs drawn at once
  QList<QPointF> runPositions_;
  // The index in glyphs_ + 1 of the first 1024 characters (Latin and Greek: "µ", "Δ"), at the
  // character's place, as every reading needs some of them,
  std::array<int, 1024> direct_{};
  // and of the others, looked for one by one
  std::vector<std::pair<char16_t, int>> others_;
  qreal lineHeight_ = 0;
  qreal lineSpacing_ = 0;
  qreal overhang_ = 0;  // how far a character's ink may reach beyond its advance and its line
  GlyphTiles tiles_;
  std::vector<GlyphTiles::Ink> inks_;  // of placed_, when tiled
};
