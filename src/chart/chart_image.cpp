/*
 * Draws a record's chart under a title line with the chart's own painter, and encodes that picture
 * as PNG or SVG bytes. Both encoders pass through DrawChartPicture, so the two formats show the
 * same content. Sizes given from outside are in image pixels; the drawing code divides them by
 * Scale and works in chart units.
 */
#include "chart/chart_image.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include "chart/chart_painter.h"
#include "chart/chart_view.h"
#include "records/datarec.h"
#include "records/record_name.h"

namespace {

constexpr int Scale = 2;

int TitleHeight() {
  return QFontMetrics(ChartPainter::DefaultFont()).height() + 4;
}

}  // namespace

QSize ChartImageSize(QSize chart) {
  // A 600 x 300 chart with a title 20 high gives 1200 x 640; DrawChartPicture halves that and
  // takes the title off again, which leaves 600 x 300 for the chart.
  return QSize(chart.width(), chart.height() + TitleHeight()) * Scale;
}

QSize DefaultChartImageSize() {
  return ChartImageSize(QSize(ChartView::ChartWidth, ChartView::ChartHeight));
}

QString ChartImageTitle(const QString& name, const tdatarec& rec) {
  const std::optional<double> first =
      rec.Count() == 0 ? std::nullopt : std::optional<double>(rec.Sample(0).DateTime);
  return QString::fromStdString(RecordChartTitle(name.trimmed().toStdString(), first));
}

void DrawChartPicture(QPainter& p, const tdatarec& rec, const QString& title, QSize size,
                      const LocaleSeparators& locale, const ChartOptions& options) {
  p.save();
  p.scale(Scale, Scale);
  const int width = size.width() / Scale;
  const int height = size.height() / Scale;
  // A new QImage has undefined pixels, so the background has to be painted.
  p.fillRect(0, 0, width, height, Qt::white);
  const QFont font = ChartPainter::DefaultFont();
  const int titleHeight = TitleHeight();
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(QRect(0, 0, width, titleHeight), Qt::AlignCenter, title);

  ChartPainter painter(font, width, height - titleHeight);
  painter.SetLocaleSeparators(locale);
  painter.SetScalableTraces(true);
  painter.SetOptions(options);
  // Moves the origin below the title, because the clip rectangle passed to Paint starts at 0, 0.
  p.translate(0, titleHeight);
  painter.Paint(p, QRect(0, 0, width, height - titleHeight), &rec);
  p.restore();
}

QByteArray ChartPng(const tdatarec& rec, const QString& title, QSize size,
                    const LocaleSeparators& locale, const ChartOptions& options) {
  QImage image(size, QImage::Format_RGB32);
  // An empty size, or one too large to allocate, gives a null image.
  if (image.isNull()) return {};
  {
    // The inner scope ends the painter before the image is saved.
    QPainter p(&image);
    DrawChartPicture(p, rec, title, size, locale, options);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return bytes;
}

QByteArray ChartSvg(const tdatarec& rec, const QString& title, QSize size,
                    const LocaleSeparators& locale, const ChartOptions& options) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(size);
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setResolution(96);
  svg.setTitle(title);
  {
    // The painter must be gone before bytes is returned, since QSvgGenerator completes the
    // document when painting ends.
    QPainter p;
    if (!p.begin(&svg)) return {};
    DrawChartPicture(p, rec, title, size, locale, options);
  }
  return bytes;
}
