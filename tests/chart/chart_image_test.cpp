#include "chart/chart_image.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "chart/chart_image_formats.h"
#include "chart/chart_painter.h"
#include "chart_test_records.h"

namespace {

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "chart_image_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

const QRgb Green = qRgb(0, 128, 0);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);

// Three level traces over 0 .. 100 s in the -20 .. +20 mT scale: X at 10, Y at 0, Z at -10 mT,
// a quarter, half and three quarters down the plot. Sample 0 lies at 17 Dec 2026 10:30:00.
std::unique_ptr<tdatarec> LevelRecord() {
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 1);
  const double day = 46373;  // 17 Dec 2026 in days since 30 Dec 1899
  for (int i = 0; i <= 100; ++i) {
    rec->AddSample(TSample{day + (10.5 * 3600 + i) / 86400, {10, 0, -10}});
  }
  return rec;
}

int Dark(const QImage& image, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
  }
  return n;
}

// Whether any pixel of the 2 x 2 block that one chart pixel becomes has the colour.
bool BlockHas(const QImage& image, int x, int y, QRgb colour) {
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      if (image.pixel(2 * x + dx, 2 * y + dy) == colour) return true;
    }
  }
  return false;
}

class ChartImageTest : public testing::Test {
 protected:
  QGuiApplication& app = App();
  LocaleSeparators locale{'.', ':'};
};

TEST_F(ChartImageTest, TitleNamesTheRecordAndItsFirstSample) {
  auto rec = LevelRecord();
  EXPECT_EQ(ChartImageTitle(" Live", *rec), "Live  2026-12-17 10:30:00");
  EXPECT_EQ(ChartImageTitle("run.ivx", *MakeRecord(1, {})), "run.ivx");
}

TEST_F(ChartImageTest, TheTitleSitsInTheMiddleOfItsBandAboveTheChart) {
  // The band is the font's line and 2 px above and below it: the digits stand on the line's
  // baseline, 2 px + the ascent down, drawn at twice the size.
  auto rec = LevelRecord();
  QImage image;
  ASSERT_TRUE(image.loadFromData(
      ChartPng(*rec, ChartImageTitle("Live", *rec), DefaultChartImageSize(), locale), "PNG"));
  const int band = DefaultChartImageSize().height() / 2 - 199;
  int lowestInk = -1;
  for (int y = 0; y < 2 * band; ++y) {
    if (Dark(image, QRect(0, y, image.width(), 1)) > 0) lowestInk = y;
  }
  const int baseline = 2 * (2 + QFontMetrics(ChartPainter::DefaultFont()).ascent());
  EXPECT_NEAR(lowestInk, baseline - 1, 1);
}

TEST_F(ChartImageTest, PngHasTheTracesWhereTheChartPutsThemAndTheLabels) {
  auto rec = LevelRecord();
  const QByteArray png =
      ChartPng(*rec, ChartImageTitle("run.ivx", *rec), DefaultChartImageSize(), locale);
  QImage image;
  ASSERT_TRUE(image.loadFromData(png, "PNG"));
  EXPECT_EQ(image.size(), QSize(2 * 638, DefaultChartImageSize().height()));
  EXPECT_GT(image.height(), 2 * 199);

  // The chart lies below the title line, laid out as in the window.
  const int title = DefaultChartImageSize().height() / 2 - 199;
  const ChartPainter chart(ChartPainter::DefaultFont(), 638, 199);
  const ChartGeometry& g = chart.Geometry();
  const int top = title + g.PlotTop;
  for (int second : {1, 20, 50, 99}) {
    const int x = g.PlotLeft + 4 * second;
    EXPECT_TRUE(BlockHas(image, x, top + g.PlotHeight / 4, Green)) << second;
    EXPECT_TRUE(BlockHas(image, x, top + g.PlotHeight / 2, Red)) << second;
    EXPECT_TRUE(BlockHas(image, x, top + 3 * g.PlotHeight / 4, Blue)) << second;
    // Nothing between the traces.
    EXPECT_FALSE(BlockHas(image, x, top + 3 * g.PlotHeight / 8, Green)) << second;
  }
  // No trace right of the last sample (100 s).
  EXPECT_FALSE(BlockHas(image, g.PlotLeft + 4 * 110, top + g.PlotHeight / 4, Green));
  // Title, value labels and time labels are there.
  EXPECT_GT(Dark(image, QRect(0, 0, image.width(), 2 * title - 2)), 50);
  EXPECT_GT(Dark(image, QRect(0, 2 * top, 2 * g.PlotLeft - 8, 2 * g.PlotHeight)), 50);
  EXPECT_GT(Dark(image, QRect(0, 2 * (top + g.PlotHeight + 4), image.width(),
                              image.height() - 2 * (top + g.PlotHeight + 4))),
            100);

  const QDir dir(CHART_SCREENSHOT_DIR);
  ASSERT_TRUE(dir.mkpath("."));
  QFile file(dir.filePath("chart_image.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(png);
}

// The image shows what the chart's options ask for: here the |B| trace in its colour.
TEST_F(ChartImageTest, DrawnWithTheChartsOptions) {
  auto rec = LevelRecord();
  const auto purple = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(128, 0, 128);
    }
    return n;
  };
  QImage plain, magnitude;
  ASSERT_TRUE(plain.loadFromData(ChartPng(*rec, "run", QSize(800, 300), locale), "PNG"));
  ChartOptions options;
  options.magnitude = true;
  ASSERT_TRUE(
      magnitude.loadFromData(ChartPng(*rec, "run", QSize(800, 300), locale, options), "PNG"));
  EXPECT_EQ(purple(plain), 0);
  EXPECT_GT(purple(magnitude), 100);
}

TEST_F(ChartImageTest, SizeIsTheImageSize) {
  auto rec = LevelRecord();
  QImage image;
  ASSERT_TRUE(image.loadFromData(ChartPng(*rec, "run", QSize(800, 300), locale), "PNG"));
  EXPECT_EQ(image.size(), QSize(800, 300));
}

// The SVG says its size at 96 pixels to the inch, the pixel of the web and of drawing programs,
// so that it opens as large as the PNG of the same size.
TEST_F(ChartImageTest, SvgSaysItsSizeInCssPixels) {
  auto rec = LevelRecord();
  const QSize size(800, 300);
  QXmlStreamReader xml(ChartSvg(*rec, "run", size, locale));
  ASSERT_TRUE(xml.readNextStartElement());
  ASSERT_EQ(xml.name().toString(), "svg");
  const auto millimetres = [&](const char* attribute) {
    QString text = xml.attributes().value(attribute).toString();
    EXPECT_TRUE(text.endsWith("mm")) << text.toStdString();
    text.chop(2);
    return text.toDouble();
  };
  EXPECT_NEAR(millimetres("width"), 800 / 96.0 * 25.4, 0.01);
  EXPECT_NEAR(millimetres("height"), 300 / 96.0 * 25.4, 0.01);
}

TEST_F(ChartImageTest, SvgIsXmlWithTheThreeTraceColoursAndTheLabels) {
  auto rec = LevelRecord();
  const QByteArray svg = ChartSvg(*rec, "run.ivx", DefaultChartImageSize(), locale);
  QXmlStreamReader xml(svg);
  std::set<QString> traceColours;
  QStringList texts;
  std::set<QString> textFonts;
  // stroke and font family in force at each open element
  std::vector<QString> strokes, families;
  const auto inherit = [&xml](std::vector<QString>& stack, const char* attribute) {
    const QString own = xml.attributes().value(attribute).toString();
    stack.push_back(own.isEmpty() ? (stack.empty() ? QString() : stack.back()) : own);
  };
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      inherit(strokes, "stroke");
      inherit(families, "font-family");
      const QString name = xml.name().toString();
      if (name == "polyline" || name == "path" || name == "line") {
        traceColours.insert(strokes.back().toLower());
      }
      if (name == "text") {
        textFonts.insert(families.back());
        texts << xml.readElementText().trimmed();
        strokes.pop_back();
        families.pop_back();
      }
    } else if (xml.isEndElement()) {
      strokes.pop_back();
      families.pop_back();
    }
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_TRUE(traceColours.count("#008000"));
  EXPECT_TRUE(traceColours.count("#ff0000"));
  EXPECT_TRUE(traceColours.count("#0000ff"));
  EXPECT_TRUE(texts.contains("mT"));
  EXPECT_TRUE(texts.contains("20")) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains("00:00:20"));
  EXPECT_TRUE(texts.contains("run.ivx"));
  // The labels name the font the chart was laid out in, as the window's chart is.
  EXPECT_EQ(textFonts, std::set<QString>{"Liberation Sans"});
}

// The texts of an SVG image, in document order.
QStringList SvgTexts(const QByteArray& svg) {
  QXmlStreamReader xml(svg);
  QStringList texts;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QStringLiteral("text")) {
      texts << xml.readElementText().trimmed();
    }
  }
  return texts;
}

TEST_F(ChartImageTest, UnreadableReadingsLeaveTheScaleToTheReadableOnes) {
  // 11.1 and 11.7 mT around a reading that did not convert: the scale is 11.0 .. 11.8 mT in steps
  // of 0.2, and the labels say so.
  auto rec = tdatarec::CreateEmpty(1, 0, 20, 0);
  const double day = 46373;
  const double values[] = {11.1, 11.4, 9999999, 11.4, 11.7};
  for (int i = 0; i < 5; ++i) rec->AddSample(TSample{day + i * 10.0 / 86400, {values[i]}});
  const QStringList texts = SvgTexts(ChartSvg(*rec, "run", DefaultChartImageSize(), locale));
  for (const char* label : {"11.8", "11.6", "11.4", "11.2", "11.0"}) {
    EXPECT_TRUE(texts.contains(label)) << label << " in " << texts.join('|').toStdString();
  }
  EXPECT_FALSE(texts.join('|').contains("9999")) << texts.join('|').toStdString();
}

// A level above the -20 .. +20 mT scale with one reading of exactly +20 mT at 20 s: that reading
// lies on the plot's top edge and is all the trace shows, in the PNG and in the SVG alike.
TEST_F(ChartImageTest, AReadingOnTheTopEdgeShowsInBothImages) {
  auto rec = tdatarec::CreateEmpty(1, 0, 20, 1);
  const double day = 46373;
  const double values[] = {30, 30, 20, 30, 30};
  for (int i = 0; i < 5; ++i) rec->AddSample(TSample{day + i * 10.0 / 86400, {values[i]}});
  const QSize size = DefaultChartImageSize();
  QImage png;
  ASSERT_TRUE(png.loadFromData(ChartPng(*rec, "run", size, locale), "PNG"));
  QSvgRenderer renderer(ChartSvg(*rec, "run", size, locale));
  QImage svg(size, QImage::Format_RGB32);
  svg.fill(Qt::white);
  {
    QPainter p(&svg);
    renderer.render(&p);
  }
  const int title = size.height() / 2 - 199;
  const ChartPainter chart(ChartPainter::DefaultFont(), 638, 199);
  const ChartGeometry& g = chart.Geometry();
  // The 2 x 2 pixels of the point, with a pixel to spare around them.
  const QRect point(2 * (g.PlotLeft + 80) - 1, 2 * (title + g.PlotTop) - 1, 4, 4);
  for (const auto& [name, image] : {std::pair{"PNG", &png}, std::pair{"SVG", &svg}}) {
    int near = 0, elsewhere = 0;
    for (int y = 0; y < image->height(); ++y) {
      for (int x = 0; x < image->width(); ++x) {
        if (image->pixel(x, y) == Green) (point.contains(x, y) ? near : elsewhere) += 1;
      }
    }
    EXPECT_GT(near, 0) << name;
    EXPECT_EQ(elsewhere, 0) << name;
  }
}

TEST_F(ChartImageTest, SvgShowsWhatThePngShowsInsideThePlotOnly) {
  // 300 s of traces that swing past the -20 .. +20 mT scale, shown from 0 s in the fixed scale's
  // 140 s: they run on above, below and right of the plot, where neither image may show them.
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 1);
  const double day = 46373;
  for (int i = 0; i <= 600; ++i) {
    const double t = i * 0.5;
    rec->AddSample(TSample{day + t / 86400, {30 * std::sin(t / 5), 25 * std::cos(t / 7), 10}});
  }
  const QSize size = DefaultChartImageSize();
  QImage png;
  ASSERT_TRUE(png.loadFromData(ChartPng(*rec, "run", size, locale), "PNG"));
  QSvgRenderer renderer(ChartSvg(*rec, "run", size, locale));
  ASSERT_TRUE(renderer.isValid());
  QImage svg(size, QImage::Format_RGB32);
  svg.fill(Qt::white);
  {
    QPainter p(&svg);
    renderer.render(&p);
  }
  const QDir dir(CHART_SCREENSHOT_DIR);
  ASSERT_TRUE(dir.mkpath("."));
  svg.save(dir.filePath("chart_image_svg.png"));

  // Traces are the only coloured pixels; texts and axes are black on white, smoothed to greys.
  const auto coloured = [](QRgb c) {
    const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
    const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
    return hi - lo > 60;
  };
  const int title = size.height() / 2 - 199;
  const ChartPainter chart(ChartPainter::DefaultFont(), 638, 199);
  const ChartGeometry& g = chart.Geometry();
  const QRect plot(2 * g.PlotLeft, 2 * (title + g.PlotTop), 2 * g.PlotWidth, 2 * g.PlotHeight);
  // Half a chart pixel of pen may stand out of the plot's edge.
  const QRect inside = plot.adjusted(-1, -1, 1, 1);
  for (const auto& [name, image] : {std::pair{"PNG", &png}, std::pair{"SVG", &svg}}) {
    int in = 0, out = 0;
    for (int y = 0; y < image->height(); ++y) {
      for (int x = 0; x < image->width(); ++x) {
        if (!coloured(image->pixel(x, y))) continue;
        (inside.contains(x, y) ? in : out) += 1;
      }
    }
    EXPECT_EQ(out, 0) << name << ": trace pixels outside the plot";
    EXPECT_GT(in, 2000) << name;
  }
  // Region by region, the two show the same: texts and traces in the same places.
  const int rows = 4, columns = 8;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QRect cell(c * size.width() / columns, r * size.height() / rows, size.width() / columns,
                       size.height() / rows);
      int pngInk = 0, svgInk = 0;
      for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
          pngInk += qGray(png.pixel(x, y)) < 160 || coloured(png.pixel(x, y));
          svgInk += qGray(svg.pixel(x, y)) < 160 || coloured(svg.pixel(x, y));
        }
      }
      EXPECT_NEAR(svgInk, pngInk, 40 + pngInk / 4) << "region " << r << "," << c;
    }
  }
}

// Every kind of chart image in the table, read back by Qt's reader of that kind: the three traces
// in the size asked for. A kind without a reader here fails until one is added.
TEST_F(ChartImageTest, EveryImageKindIsReadBackWithItsTraces) {
  const auto rec = LevelRecord();
  const QSize size(700, 250);
  const auto hasTraces = [](const QImage& image) {
    int green = 0, red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        green += image.pixel(x, y) == Green;
        red += image.pixel(x, y) == Red;
        blue += image.pixel(x, y) == Blue;
      }
    }
    return green > 100 && red > 100 && blue > 100;
  };
  const std::map<std::string, std::function<QImage(const QString& path)>> readers = {
      {".png", [](const QString& path) { return QImage(path, "PNG"); }},
      {".svg",
       [&](const QString& path) {
         QSvgRenderer renderer(path);
         QImage image(size, QImage::Format_RGB32);
         image.fill(Qt::white);
         if (!renderer.isValid() || renderer.viewBox().size() != size) return QImage();
         QPainter p(&image);
         renderer.render(&p);
         return image;
       }},
  };
  ASSERT_EQ(ChartImageFormats().size(), 2u);
  for (const ChartImageFormat& format : ChartImageFormats()) {
    SCOPED_TRACE(format.extension);
    const auto reader = readers.find(format.extension);
    ASSERT_NE(reader, readers.end()) << "no reader for this kind of image";
    const QString path = QDir::temp().filePath(QString("ivx_chart_format_%1%2")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(QString::fromStdString(format.extension)));
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(format.draw(*rec, "run", size, locale, {}));
    }
    const QImage image = reader->second(path);
    QFile::remove(path);
    ASSERT_EQ(image.size(), size);
    EXPECT_TRUE(hasTraces(image));
    // Chosen by its extension in any case.
    EXPECT_EQ(ChartImageFormatOf("a/b" + format.extension), &format);
  }
  EXPECT_EQ(ChartImageFormatOf("a.PNG"), &ChartImageFormats()[0]);
  EXPECT_EQ(ChartImageFormatOf("a.Svg"), &ChartImageFormats()[1]);
  for (const char* other : {"a.jpg", "png", "a.svg.txt", "a.ivx"}) {
    EXPECT_EQ(ChartImageFormatOf(other), nullptr) << other;
  }
}

}  // namespace
