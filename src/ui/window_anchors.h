#pragma once

#include <QRect>
#include <QSize>
#include <span>

class QWidget;

// How the window's controls follow its size. Every control keeps its place at the default size;
// when the window grows, each keeps its distance to the edges of its parent that it hangs on: a
// control held by both edges of a direction stretches, one held by the right or bottom edge only
// moves with it. Controls that are not listed hang on the top-left corner.
enum Anchor : unsigned {
  AnchorLeft = 1,
  AnchorTop = 2,
  AnchorRight = 4,
  AnchorBottom = 8,
};

struct AnchoredControl {
  const char* name;  // the control's object name
  unsigned anchors;  // Anchor flags
};

// The window's controls that move or stretch. Every container on the way from the window to one
// of them stretches both ways, so each sees its parent grow by as much as the window.
std::span<const AnchoredControl> WindowAnchorTable();

// Where a control placed at `design` at the default size goes when its parent has grown by
// `growth` (negative when it shrank). A stretching control never becomes narrower than nothing.
QRect AnchoredGeometry(const QRect& design, unsigned anchors, QSize growth);

// The window's place on a screen whose free area is `available`: centred, no larger than that area
// and lying fully inside it.
QRect PlaceOnScreen(QSize size, const QRect& available);

// Gives window its default size, or as much of it as the primary screen has room for, as its size
// and minimum size, and places it there by PlaceOnScreen; once a window manager has framed it, the
// frame too is kept inside the screen's free area.
void FitOnScreen(QWidget& window, QSize size);

// Keeps the controls of the table at their anchored places whenever window is resized; the places
// they have now, at the window's present size, count as the default ones.
void AnchorControls(QWidget& window);
