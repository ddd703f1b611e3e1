#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include "chart/chart_field.h"
#include "core/locale_separators.h"

class QPainter;
class tdatarec;

// A record's chart as a picture for files and the clipboard: a title line (the record's name and
// the date-time of its first sample) above the chart, drawn by the chart's own painter at twice
// the window's resolution.

// Pixel size of an image of a chart of the given size on screen: twice the chart with the title
// line above it.
QSize ChartImageSize(QSize chart);
// Default pixel size of an image: that of the chart at the window's default size.
QSize DefaultChartImageSize();

// The title line: the name, and the local date-time of the first sample when there is one.
QString ChartImageTitle(const QString& name, const tdatarec& rec);

// Draws the picture onto a painter whose device measures size (pixels or SVG units) at scale 2,
// with the chart's options (unit, zeroed reading, limits, |B|, clock time) as the window has them.
void DrawChartPicture(QPainter& p, const tdatarec& rec, const QString& title, QSize size,
                      const LocaleSeparators& locale, const ChartOptions& options = {});

// The picture as PNG or SVG bytes of the given size; empty when the size cannot be drawn.
QByteArray ChartPng(const tdatarec& rec, const QString& title, QSize size,
                    const LocaleSeparators& locale, const ChartOptions& options = {});
QByteArray ChartSvg(const tdatarec& rec, const QString& title, QSize size,
                    const LocaleSeparators& locale, const ChartOptions& options = {});
