/*
 * Paints a frequently changing text from a cached image, renewing only the pixels around
 * characters that moved or changed. A paint event brings the image up to date through Update and
 * then copies the exposed part to the widget. Update compares the current look and text with those
 * last drawn, lays out the characters with Place, and fills the image either from tiles or with a
 * painter. Glyph lookups are kept until the font changes. Text that cannot be laid out one
 * character at a time bypasses the image and goes to QLabel.
 */
#include "ui/value_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

ValueLabel::ValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  // Every pixel is painted here, so Qt need not paint the parent beneath with every reading.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Place gives each UTF-16 unit its own cell from left to right, so surrogate halves, combining
// marks, right-to-left text and control characters other than a newline are refused.
bool ValueLabel::DrawnByCharacter(const QString& text) {
  for (const QChar c : text) {
    if ((c.unicode() < 0x20 && c != '\n') || c.isSurrogate() || c.isMark()) return false;
    switch (c.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirNSM:
      case QChar::DirLRE:
      case QChar::DirLRO:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirPDF:
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        return false;
      default:
        break;
    }
  }
  return true;
}

// Returns a position in glyphs_, adding the glyph on first use. The slots hold that position plus
// one, so 0 means not looked up yet: the first character stores 1 and returns 0.
int ValueLabel::GlyphOf(char16_t c) {
  int* index = nullptr;
  if (c < direct_.size()) {
    index = &direct_[c];
  } else {
    const auto other =
        std::find_if(others_.begin(), others_.end(),
                     [c](const std::pair<char16_t, int>& o) { return o.first == c; });
    index = other != others_.end() ? &other->second : &others_.emplace_back(c, 0).second;
  }
  if (*index == 0) {
    // An empty glyphs_ marks a new font, so the raw font and ascent are fetched again before any
    // glyph is looked up in them.
    if (glyphs_.empty()) {
      font_ = QRawFont::fromFont(font());
      ascent_ = QFontMetricsF(font()).ascent();
    }
    Glyph glyph;
    const QList<quint32> indexes = font_.glyphIndexesForString(QString(QChar(c)));
    // Glyph index 0 means the font lacks the character; it then keeps index 0 and is drawn as
    // static text.
    if (indexes.size() == 1 && indexes[0] != 0) {
      glyph.index = indexes[0];
      glyph.advance = font_.advancesForGlyphIndexes(indexes).value(0).x();
    } else {
      glyph.text.setText(QString(QChar(c)));
      glyph.text.setTextFormat(Qt::PlainText);
      glyph.text.prepare(QTransform(), font());
      glyph.advance = QFontMetricsF(font()).horizontalAdvance(QChar(c));
    }
    glyphs_.push_back(glyph);
    *index = static_cast<int>(glyphs_.size());
  }
  return *index - 1;
}

ValueLabel::Look ValueLabel::CurrentLook() const {
  const QWidget* filler = this;
  while (!filler->autoFillBackground() && !filler->isWindow() &&
         filler->parentWidget() != nullptr) {
    filler = filler->parentWidget();
  }
  Look look;
  look.size = size();
  look.ratio = devicePixelRatioF();
  look.background = filler->palette().brush(filler->backgroundRole());
  // Shifts the brush so that a pattern or gradient continues that of the filler: a label at (30,
  // 10) inside it gets the origin (-30, -10).
  look.origin = filler == this ? QPoint() : -mapTo(filler, QPoint());
  look.colour = palette().color(foregroundRole());
  look.alignment = QStyle::visualAlignment(layoutDirection(), alignment());
  look.contents = contentsRect();
  return look;
}

void ValueLabel::Place(const QString& text) {
  placed_.clear();
  const QRect& r = look_.contents;
  const auto lines = static_cast<qreal>(text.count('\n') + 1);
  // The gap between lines counts only between them: three lines of height 16 and spacing 20 take 3
  // * 16 + 2 * 4 = 56.
  const qreal height = lines * lineHeight_ + (lines - 1) * (lineSpacing_ - lineHeight_);
  qreal top = r.top();
  if (look_.alignment & Qt::AlignBottom) {
    top += r.height() - height;
  } else if (look_.alignment & Qt::AlignVCenter) {
    top += (r.height() - height) / 2;
  }
  std::size_t lineStart = 0;
  qreal width = 0;
  // A line's width is known only at its end, so its characters are first placed from x = 0 and
  // moved here to their aligned position.
  const auto endLine = [&] {
    qreal x = r.left();
    if (look_.alignment & Qt::AlignRight) {
      x += r.width() - width;
    } else if (look_.alignment & Qt::AlignHCenter) {
      x += (r.width() - width) / 2;
    }
    for (std::size_t i = lineStart; i < placed_.size(); ++i) {
      Placed& placed = placed_[i];
      placed.at += QPointF(x, top);
      placed.pen = GlyphTiles::Snap(placed.at + QPointF(0, ascent_));
    }
    lineStart = placed_.size();
    width = 0;
    top += lineSpacing_;
  };
  for (const QChar c : text) {
    if (c == '\n') {
      endLine();
      continue;
    }
    Placed placed;
    placed.c = c.unicode();
    placed.glyph = GlyphOf(placed.c);
    placed.advance = glyphs_[static_cast<std::size_t>(placed.glyph)].advance;
    placed.at = QPointF(width, 0);
    width += placed.advance;
    placed_.push_back(placed);
  }
  // The last line has no newline to end it.
  endLine();
}

QRectF ValueLabel::Cell(const Placed& placed) const {
  return {placed.at.x() - overhang_, placed.at.y() - overhang_, placed.advance + 2 * overhang_,
          lineHeight_ + 2 * overhang_};
}

void ValueLabel::DrawGlyphs(QPainter& painter, const QRectF& within) {
  painter.setPen(look_.colour);
  painter.setFont(font());
  runIndexes_.clear();
  runPositions_.clear();
  for (const Placed& placed : placed_) {
    // Unchanged neighbours whose cells reach into the area are drawn too, because filling the
    // background erased their ink there.
    if (!Cell(placed).intersects(within)) continue;
    const Glyph& glyph = glyphs_[static_cast<std::size_t>(placed.glyph)];
    if (glyph.index == 0) {
      painter.drawStaticText(placed.at, glyph.text);
      continue;
    }
    runIndexes_.push_back(glyph.index);
    runPositions_.push_back(placed.pen);
  }
  if (runIndexes_.isEmpty()) return;
  QGlyphRun run;
  run.setRawFont(font_);
  run.setGlyphIndexes(runIndexes_);
  run.setPositions(runPositions_);
  painter.drawGlyphRun(QPointF(), run);
}

// Needs placed_ to be current. One character without a glyph or a tile makes the whole text fall
// back to the painter, and inks_ is then only partly filled.
bool ValueLabel::Tiled() {
  // A tile holds its glyph over one colour, at the image's own scale.
  if (look_.ratio != 1 || image_.format() != QImage::Format_RGB32 ||
      look_.background.style() != Qt::SolidPattern) {
    return false;
  }
  tiles_.Use(font_, look_.colour, look_.background.color().rgba());
  inks_.resize(placed_.size());
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    const Placed& placed = placed_[i];
    const quint32 index = glyphs_[static_cast<std::size_t>(placed.glyph)].index;
    if (index == 0 || !tiles_.Place(index, placed.pen, inks_[i])) return false;
  }
  tiles_.Group(inks_);
  return true;
}

// Writes straight into the image's rows without clipping, so area must lie inside the image. Tiled
// must have succeeded just before, as it fills inks_ and ensures that label coordinates equal
// image pixels.
void ValueLabel::CopyGlyphs(const QRect& area) {
  const QRgb background = tiles_.Background();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image_.scanLine(y));
    std::fill(row + area.left(), row + area.right() + 1, background);
  }
  // The characters a drawing would draw: those whose cell meets the area.
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    if (Cell(placed_[i]).intersects(area)) tiles_.Copy(inks_[i], area, image_);
  }
}

void ValueLabel::Update(const QString& text) {
  const Look look = CurrentLook();
  if (!(look == look_)) {
    look_ = look;
    whole_ = true;
  }
  if (!whole_ && text == drawn_) return;
  drawn_ = text;
  // Must come before Place, which clears placed_; the old positions are needed for the comparison
  // below.
  std::swap(placed_, previous_);

  if (whole_) {
    whole_ = false;
    const QFontMetricsF metrics(font());
    lineHeight_ = metrics.height();
    lineSpacing_ = metrics.lineSpacing();
    overhang_ = std::ceil(lineHeight_ / 3);
    Place(text);
    // An opaque background needs no alpha channel, and is then copied rather than blended.
    image_ = QImage(look_.size * look_.ratio, look_.background.isOpaque()
                                                  ? QImage::Format_RGB32
                                                  : QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(look_.ratio);
    if (Tiled()) {
      CopyGlyphs(rect());
      return;
    }
    QPainter painter(&image_);
    // Replaces the new image's undefined pixels instead of blending a translucent background with
    // them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setBrushOrigin(look_.origin);
    painter.fillRect(rect(), look_.background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawGlyphs(painter, rect());
    return;
  }
  Place(text);

  // The characters that are not where they were, in the old text and in the new one; both lists
  // run line by line, left to right.
  const auto before = [](const Placed& a, const Placed& b) {
    return a.at.y() < b.at.y() || (a.at.y() == b.at.y() && a.at.x() <= b.at.x());
  };
  QRectF damage;
  std::size_t i = 0, j = 0;
  // Merges the two ordered lists and collects the cells of unmatched characters. From "12.5" to
  // "12.7" the first three match; 5 and 7 share a place, so the old one is taken first, then the
  // new one.
  while (i < previous_.size() || j < placed_.size()) {
    if (i < previous_.size() && j < placed_.size() && previous_[i].at == placed_[j].at &&
        previous_[i].c == placed_[j].c) {
      ++i;
      ++j;
    } else if (j >= placed_.size() || (i < previous_.size() && before(previous_[i], placed_[j]))) {
      damage |= Cell(previous_[i++]);
    } else {
      damage |= Cell(placed_[j++]);
    }
  }
  // Rounds outwards to whole pixels, so that no partly covered edge keeps old ink.
  const QRect area = damage.toAlignedRect() & rect();
  if (area.isEmpty()) return;
  if (Tiled()) {
    CopyGlyphs(area);
    return;
  }
  QPainter painter(&image_);
  // Without the clip, neighbours drawn again would blend a second time over their own ink outside
  // the area.
  painter.setClipRect(area);
  painter.setBrushOrigin(look_.origin);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(area, look_.background);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  DrawGlyphs(painter, area);
}

void ValueLabel::paintEvent(QPaintEvent* event) {
  const QString shown = text();
  const QRect r = event->rect();
  if (!DrawnByCharacter(shown)) {
    {
      // This painter must end before QLabel opens its own on the same widget, hence the block.
      const Look look = CurrentLook();
      QPainter painter(this);
      painter.setBrushOrigin(look.origin);
      painter.fillRect(r, look.background);
    }
    whole_ = true;
    QLabel::paintEvent(event);
    return;
  }
  Update(shown);
  QPainter painter(this);
  // The source rectangle is in image pixels: at ratio 2, a 20 by 16 area at (10, 0) is read as 40
  // by 32 at (20, 0).
  painter.drawImage(QPointF(r.topLeft()), image_,
                    QRectF(QPointF(r.topLeft()) * look_.ratio, QSizeF(r.size()) * look_.ratio));
}

void ValueLabel::changeEvent(QEvent* event) {
  // The rest of the look is compared with each paint.
  if (event->type() == QEvent::FontChange) {
    // direct_ and others_ refer to positions in glyphs_, so all three are emptied together. Look
    // does not contain the font, so whole_ has to force the redraw.
    glyphs_.clear();
    direct_.fill(0);
    others_.clear();
    whole_ = true;
  }
  QLabel::changeEvent(event);
}
