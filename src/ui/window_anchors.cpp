#include "ui/window_anchors.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

constexpr unsigned Stretch = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
constexpr unsigned BottomLeft = AnchorLeft | AnchorBottom;
constexpr unsigned BottomRight = AnchorRight | AnchorBottom;
constexpr unsigned TopRight = AnchorTop | AnchorRight;

// The chart and the manual table take the room; the buttons below the chart stay under it, the
// page switches and the table's commands stay at the right edge, the record list stays above the
// chart's right end. The status panel and the titles keep their places at the top left.
constexpr AnchoredControl Table[] = {
    {"Notebook1", Stretch},    {"Panel3", Stretch},          {"Panel5", Stretch},
    {"Panel2", Stretch},       {"PaintBox2", Stretch},       {"manual", Stretch},
    {"flist", TopRight},       {"BitBtn2", BottomLeft},      {"BitBtn3", BottomLeft},
    {"BitBtn4", BottomLeft},   {"BitBtn5", BottomLeft},      {"BitBtn6", BottomLeft},
    {"BitBtn7", BottomLeft},   {"SpeedButton1", BottomLeft}, {"recbutton", BottomLeft},
    {"newbutton", BottomLeft}, {"clrbutton", BottomLeft},    {"savebutton", BottomLeft},
    {"BitBtn10", BottomLeft},  {"removebutton", BottomLeft}, {"BitBtn13", BottomRight},
    {"BitBtn1", TopRight},     {"BitBtn8", TopRight},        {"BitBtn9", TopRight},
    {"BitBtn11", TopRight},    {"BitBtn12", BottomRight},
};

// One direction of AnchoredGeometry: the start and length of a control along it.
void Follow(int& start, int& length, bool near, bool far, int growth) {
  if (near && far) {
    length = std::max(length + growth, 0);
  } else if (far) {
    start += growth;
  }
}

// Places the listed controls from their default places on every resize of the window.
class Anchors final : public QObject {
 public:
  explicit Anchors(QWidget& window) : QObject(&window), window_(window), design_(window.size()) {
    for (const AnchoredControl& c : WindowAnchorTable()) {
      if (auto* w = window.findChild<QWidget*>(c.name)) {
        controls_.push_back({w, w->geometry(), c.anchors});
      }
    }
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Resize) {
      const QSize growth = window_.size() - design_;
      for (const Control& c : controls_) {
        if (c.widget) c.widget->setGeometry(AnchoredGeometry(c.design, c.anchors, growth));
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  struct Control {
    QPointer<QWidget> widget;
    QRect design;
    unsigned anchors;
  };
  QWidget& window_;
  QSize design_;
  std::vector<Control> controls_;
};

// Once the window is framed (at its first showing, or when a window manager frames it soon after),
// a frame that reaches past the screen's free area (on a screen smaller than the window) is
// brought inside it, the window made smaller as needed. Only then: where the user puts the window
// later is the user's choice.
class FrameFit final : public QObject {
 public:
  explicit FrameFit(QWidget& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_) return false;
    if (event->type() == QEvent::Show) {
      QTimer::singleShot(0, this, [this] { Fit(); });
    } else if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
      Fit();
    }
    return false;
  }

 private:
  void Fit() {
    const QRect frame = window_.frameGeometry();
    const QRect client = window_.geometry();
    if (!window_.isVisible() || frame == client || window_.screen() == nullptr) return;
    window_.removeEventFilter(this);
    deleteLater();
    const QRect available = window_.screen()->availableGeometry();
    if (available.contains(frame)) return;
    const QRect place = PlaceOnScreen(frame.size(), available);
    const QSize inside = place.size() - (frame.size() - client.size());
    window_.setMinimumSize(window_.minimumSize().boundedTo(inside));
    window_.resize(inside);
    window_.move(place.topLeft());  // a window's position is that of its frame
  }

  QWidget& window_;
};

}  // namespace

std::span<const AnchoredControl> WindowAnchorTable() {
  return Table;
}

QRect AnchoredGeometry(const QRect& design, unsigned anchors, QSize growth) {
  int x = design.x();
  int y = design.y();
  int width = design.width();
  int height = design.height();
  Follow(x, width, (anchors & AnchorLeft) != 0, (anchors & AnchorRight) != 0, growth.width());
  Follow(y, height, (anchors & AnchorTop) != 0, (anchors & AnchorBottom) != 0, growth.height());
  return QRect(x, y, width, height);
}

QRect PlaceOnScreen(QSize size, const QRect& available) {
  QRect place(QPoint(0, 0), size.boundedTo(available.size()));
  place.moveCenter(available.center());
  place.moveLeft(std::clamp(place.left(), available.left(), available.right() - place.width() + 1));
  place.moveTop(std::clamp(place.top(), available.top(), available.bottom() - place.height() + 1));
  return place;
}

void AnchorControls(QWidget& window) {
  new Anchors(window);
}

void FitOnScreen(QWidget& window, QSize size) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect place = screen == nullptr ? QRect(window.pos(), size)
                                        : PlaceOnScreen(size, screen->availableGeometry());
  // Never smaller than the default size, unless the screen is.
  window.setMinimumSize(place.size());
  window.resize(place.size());
  window.move(place.topLeft());
  new FrameFit(window);
}
