#pragma once

#include <QBrush>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStaticText>
#include <vector>

// A label for a reading that changes with every sample. It keeps an image of what it shows and
// draws again only the characters that changed, so that what stays from one reading to the next
// (a unit, "Δ", an alarm word, most digits) costs nothing. It paints its whole rectangle itself:
// with its own background where it fills one, else with that of the widget that does. Its text is
// plain; one that cannot be drawn a character at a time (several lines, characters that need
// shaping) QLabel draws.
class ValueLabel final : public QLabel {
 public:
  ValueLabel(const QString& text, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Glyph {
    QStaticText text;
    qreal advance = 0;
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
  const Glyph& GlyphOf(QChar c);
  Look CurrentLook() const;
  // Left edges of the text's characters where the alignment puts them.
  void Place(const QString& text, std::vector<qreal>& left);
  // Draws into the image what changed since the last text.
  void Update(const QString& text);
  void DrawGlyphs(QPainter& painter, const QRectF& within);

  QImage image_;
  Look look_;
  bool whole_ = true;        // the image must be drawn whole
  QString drawn_;            // the text in the image
  QString previous_;         // the one before
  std::vector<qreal> left_;  // left edges of the characters drawn
  std::vector<qreal> previousLeft_;
  QHash<char16_t, Glyph> glyphs_;  // for the label's font
  qreal top_ = 0;                  // of the line of text
  qreal overhang_ = 0;             // how far a character's ink may reach beyond its advance
};
