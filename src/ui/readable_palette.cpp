#include "ui/readable_palette.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>

#include "core/relative_luminance.h"

namespace {

constexpr double Readable = 4.5;
// A selected item's text is drawn over a gradient of the highlight and under the translucent
// frame of the current item, which take a fifth off the contrast of the two colours as set.
constexpr double ReadableSelected = 6;

double Luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return RelativeLuminance(rgb.redF(), rgb.greenF(), rgb.blueF());
}

// The background moved towards black (behind a light text) or white (behind a dark one) in small
// steps until the text stands out enough; its hue stays.
QColor Behind(const QColor& text, QColor background, double enough) {
  const bool darken = Luminance(text) > 0.5;
  for (int step = 0; step < 100 && ContrastRatio(text, background) < enough; ++step) {
    background = darken ? background.darker(104) : background.lighter(104);
    if (!darken && background.value() == 255) {
      // Lighter stops at full value: lose saturation instead.
      background.setHsv(background.hue(), std::max(0, background.saturation() - 8), 255);
    }
  }
  return background;
}

class PaletteKeeper : public QObject {
 public:
  explicit PaletteKeeper(QWidget& window) : QObject(&window), window_(window) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::ApplicationPaletteChange) {
      window_.setPalette(ReadablePalette(QApplication::palette()));
    }
    return false;
  }

 private:
  QWidget& window_;
};

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor TextReadableOn(const QColor& text, const QColor& background) {
  const bool lighten = Luminance(background) < 0.18;
  QColor moved = text.toRgb();
  for (int step = 0; step < 64 && ContrastRatio(moved, background) < Readable; ++step) {
    const auto towards = [&](int c) { return lighten ? c + (255 - c + 7) / 8 : c - (c + 7) / 8; };
    moved.setRgb(towards(moved.red()), towards(moved.green()), towards(moved.blue()));
  }
  return moved;
}

QPalette ReadablePalette(QPalette palette) {
  static constexpr struct {
    QPalette::ColorRole text, background;
    double enough;
  } Pairs[] = {{QPalette::WindowText, QPalette::Window, Readable},
               {QPalette::Text, QPalette::Base, Readable},
               {QPalette::ButtonText, QPalette::Button, Readable},
               {QPalette::ToolTipText, QPalette::ToolTipBase, Readable},
               {QPalette::HighlightedText, QPalette::Highlight, ReadableSelected}};
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (const auto& pair : Pairs) {
      const QColor text = palette.color(group, pair.text);
      const QColor background = palette.color(group, pair.background);
      if (ContrastRatio(text, background) < pair.enough) {
        palette.setColor(group, pair.background, Behind(text, background, pair.enough));
      }
    }
  }
  return palette;
}

void KeepPaletteReadable(QWidget& window) {
  window.setPalette(ReadablePalette(QApplication::palette()));
  window.installEventFilter(new PaletteKeeper(window));
}
