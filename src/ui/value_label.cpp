#include "ui/value_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

ValueLabel::ValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextFormat(Qt::PlainText);
  // Every pixel is painted here, so Qt need not paint the parent beneath with every reading.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ValueLabel::DrawnByCharacter(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.isSurrogate() || c.isMark()) return false;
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

const ValueLabel::Glyph& ValueLabel::GlyphOf(QChar c) {
  auto at = glyphs_.find(c.unicode());
  if (at == glyphs_.end()) {
    Glyph glyph;
    glyph.text.setText(QString(c));
    glyph.text.setTextFormat(Qt::PlainText);
    glyph.text.prepare(QTransform(), font());
    glyph.advance = QFontMetricsF(font()).horizontalAdvance(c);
    at = glyphs_.insert(c.unicode(), glyph);
  }
  return *at;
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
  look.origin = filler == this ? QPoint() : -mapTo(filler, QPoint());
  look.colour = palette().color(foregroundRole());
  look.alignment = QStyle::visualAlignment(layoutDirection(), alignment());
  look.contents = contentsRect();
  return look;
}

void ValueLabel::Place(const QString& text, std::vector<qreal>& left) {
  left.clear();
  qreal width = 0;
  for (const QChar c : text) {
    left.push_back(width);
    width += GlyphOf(c).advance;
  }
  const QRect& r = look_.contents;
  qreal x = r.left();
  if (look_.alignment & Qt::AlignRight) {
    x += r.width() - width;
  } else if (look_.alignment & Qt::AlignHCenter) {
    x += (r.width() - width) / 2;
  }
  for (qreal& l : left) l += x;
}

void ValueLabel::DrawGlyphs(QPainter& painter, const QRectF& within) {
  painter.setPen(look_.colour);
  painter.setFont(font());
  for (std::size_t i = 0; i < left_.size(); ++i) {
    const Glyph& glyph = GlyphOf(drawn_[static_cast<qsizetype>(i)]);
    const QRectF cell(left_[i] - overhang_, 0, glyph.advance + 2 * overhang_, height());
    if (cell.intersects(within)) painter.drawStaticText(QPointF(left_[i], top_), glyph.text);
  }
}

void ValueLabel::Update(const QString& text) {
  const Look look = CurrentLook();
  if (!(look == look_)) {
    look_ = look;
    whole_ = true;
  }
  if (!whole_ && text == drawn_) return;
  std::swap(drawn_, previous_);
  drawn_ = text;
  std::swap(left_, previousLeft_);
  Place(text, left_);

  if (whole_) {
    whole_ = false;
    const QFontMetricsF metrics(font());
    overhang_ = std::ceil(metrics.height() / 3);
    const QRect& r = look_.contents;
    top_ = r.top();
    if (look_.alignment & Qt::AlignBottom) {
      top_ += r.height() - metrics.height();
    } else if (look_.alignment & Qt::AlignVCenter) {
      top_ += (r.height() - metrics.height()) / 2;
    }
    // An opaque background needs no alpha channel, and is then copied rather than blended.
    image_ = QImage(look_.size * look_.ratio, look_.background.isOpaque()
                                                  ? QImage::Format_RGB32
                                                  : QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(look_.ratio);
    QPainter painter(&image_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setBrushOrigin(look_.origin);
    painter.fillRect(rect(), look_.background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawGlyphs(painter, rect());
    return;
  }

  // The characters that are not where they were, in the old text and in the new one.
  QRectF damage;
  const auto cell = [&](qreal left, QChar c) {
    damage |= QRectF(left - overhang_, 0, GlyphOf(c).advance + 2 * overhang_, height());
  };
  const auto oldSize = static_cast<std::size_t>(previous_.size());
  const auto newSize = static_cast<std::size_t>(drawn_.size());
  std::size_t i = 0, j = 0;
  while (i < oldSize || j < newSize) {
    const QChar was = i < oldSize ? previous_[static_cast<qsizetype>(i)] : QChar();
    const QChar is = j < newSize ? drawn_[static_cast<qsizetype>(j)] : QChar();
    if (i < oldSize && j < newSize && previousLeft_[i] == left_[j] && was == is) {
      ++i;
      ++j;
    } else if (j >= newSize || (i < oldSize && previousLeft_[i] <= left_[j])) {
      cell(previousLeft_[i++], was);
    } else {
      cell(left_[j++], is);
    }
  }
  const QRect area = damage.toAlignedRect() & rect();
  if (area.isEmpty()) return;
  QPainter painter(&image_);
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
  painter.drawImage(QPointF(r.topLeft()), image_,
                    QRectF(QPointF(r.topLeft()) * look_.ratio, QSizeF(r.size()) * look_.ratio));
}

void ValueLabel::changeEvent(QEvent* event) {
  // The rest of the look is compared with each paint.
  if (event->type() == QEvent::FontChange) {
    glyphs_.clear();
    whole_ = true;
  }
  QLabel::changeEvent(event);
}
