#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The contrast ratio of two colours, 1 .. 21, from their relative luminance (sRGB).
double ContrastRatio(const QColor& a, const QColor& b);

// The palette with every pair of a text and what lies behind it that the window shows (window,
// base, button, tool tip and selected text, active and inactive) at a contrast of at least 4.5:1
// (6:1 for a selection, which the styles draw with less contrast than its colours have):
// a background that falls short is moved away from its text, towards black behind a light text
// and towards white behind a dark one, as little as it takes. Pairs that already stand out, and
// the disabled colours, stay as the desktop set them.
QPalette ReadablePalette(QPalette palette);

// The text colour moved towards white (on a dark background) or black (on a light one) until it
// stands out from the background 4.5:1; unchanged where it already does.
QColor TextReadableOn(const QColor& text, const QColor& background);

// Gives the window the readable form of the application's palette now and whenever the desktop
// changes its palette.
void KeepPaletteReadable(QWidget& window);
