#include "chart/chart_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "chart/chart_navigation.h"
#include "chart/chart_painter.h"
#include "chart_test_records.h"

namespace {

// One application for the whole binary, never destroyed: tearing it down among the exit-time
// destructors of Qt's own statics crashes.
QApplication& App() {
  static int argc = 1;
  static char name[] = "chart_view_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class FakeHost : public ChartHost {
 public:
  std::vector<tdatarec*> Records;
  int Selected = -1;
  tdatarec* Live = nullptr;

  int SelectedIndex() const override { return Selected; }
  tdatarec* SelectedRecord() const override {
    return Selected < 0 ? nullptr : Records[static_cast<std::size_t>(Selected)];
  }
  tdatarec* LiveRecord() const override { return Live; }
};

// Keeps the clip rectangle of every repaint, to tell strip repaints from whole ones.
class RecordingChart : public ChartView {
 public:
  using ChartView::ChartView;
  std::vector<QRect> Repaints;

 protected:
  void paintEvent(QPaintEvent* event) override {
    Repaints.push_back(event->rect());
    ChartView::paintEvent(event);
  }
};

const QRgb White = qRgb(255, 255, 255);
const QRgb Black = qRgb(0, 0, 0);
const QRgb Green = qRgb(0, 128, 0);
const QRgb Red = qRgb(255, 0, 0);
const QRgb Blue = qRgb(0, 0, 255);
const QRgb Purple = qRgb(128, 0, 128);  // |B|
const QRgb TraceColours[3] = {Green, Red, Blue};

bool IsTraceColour(QRgb c) {
  return c == Green || c == Red || c == Blue;
}

// Three separated traces over 0 .. 100 s, two samples a second, in the -20 .. +20 mT scale.
std::vector<TestSample> ThreeAxisSamples() {
  std::vector<TestSample> s;
  for (int i = 0; i <= 200; ++i) {
    const double t = i * 0.5;
    s.push_back({t, 10 + 5 * std::sin(t / 7), 3 * std::sin(t / 3), -10 + 5 * std::cos(t / 5)});
  }
  return s;
}

class ChartViewTest : public testing::Test {
 protected:
  ChartViewTest() {
    QFont font("Liberation Sans");
    font.setPixelSize(11);
    view.setFont(font);
  }

  void Select(tdatarec* rec) {
    host.Records = {rec};
    host.Selected = 0;
  }

  QImage Render() {
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    view.render(&image);
    return image;
  }

  // The plot area in Liberation Sans at 11 pixels (see LayoutFitsTheFixedChartSize).
  static QRect Plot() { return QRect(46, 18, 560, 156); }

  // The mouse as the user works it; a move reports the held left button.
  void Press(Qt::MouseButton button, int x, int y = 50) {
    QTest::mousePress(&view, button, {}, QPoint(x, y));
  }
  void MoveHoldingLeft(int x, int y = 50) {
    QMouseEvent move(QEvent::MouseMove, QPointF(x, y), view.mapToGlobal(QPointF(x, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
  }
  void Release(Qt::MouseButton button, int x, int y = 50) {
    QTest::mouseRelease(&view, button, {}, QPoint(x, y));
  }

  static int CountPixels(const QImage& image, const QRect& area, bool (*match)(QRgb)) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) n += match(image.pixel(x, y)) ? 1 : 0;
    }
    return n;
  }

  QApplication& app = App();
  FakeHost host;
  RecordingChart view{host};
};

// The layout in Liberation Sans at 11 pixels: the value labels' room, a width of 28 time steps and
// a height of 4 grid steps.
TEST_F(ChartViewTest, LayoutFitsTheFixedChartSize) {
  const ChartGeometry& g = view.Geometry();
  EXPECT_EQ(view.size(), QSize(638, 199));
  EXPECT_EQ(g.PlotLeft, 46);
  EXPECT_EQ(g.PlotTop, 18);
  EXPECT_EQ(g.PlotWidth, 560);
  EXPECT_EQ(g.PlotHeight, 156);
}

TEST_F(ChartViewTest, WithoutRecordOnlyAxesAndTicks) {
  const QImage image = Render();
  // The value axis in column 45 from row 18 down to the time axis in row 175. Value ticks every
  // 39 rows, two pixels long (a third of a digit's 6 pixels); time ticks every 80 columns, three
  // pixels long (a quarter of the 13 pixel line height).
  QRegion marks = QRegion(45, 18, 1, 157) + QRegion(45, 175, 561, 1);
  for (const int row : {18, 57, 96, 135, 174}) marks += QRegion(44, row, 2, 1);
  for (const int column : {46, 126, 206, 286, 366, 446, 526, 606}) {
    marks += QRegion(column, 175, 1, 3);
  }
  // Everything else is white: no caption, no labels, no trace.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_EQ(image.pixel(x, y), marks.contains(QPoint(x, y)) ? Black : White) << x << "," << y;
    }
  }
}

TEST_F(ChartViewTest, EmptyRecordShowsLabelsButNoTrace) {
  auto rec = MakeRecord(3, {});
  Select(rec.get());
  const QImage image = Render();
  const QRect plot = Plot();
  auto dark = [](QRgb c) { return qGray(c) < 128; };
  EXPECT_GT(CountPixels(image, QRect(0, 0, plot.left() - 2, plot.top()), dark), 0);  // "mT"
  EXPECT_GT(CountPixels(image, QRect(0, plot.top(), plot.left() - 4, plot.height()), dark), 0);
  EXPECT_GT(CountPixels(image, QRect(0, plot.bottom() + 4, 638, 199 - plot.bottom() - 4), dark), 0);
  EXPECT_EQ(CountPixels(image, image.rect(), IsTraceColour), 0);
}

TEST_F(ChartViewTest, ThreeTracesAtHandComputedPixels) {
  // X falls from +20 to -20 mT over 100 s, Y stays at 0 mT, Z at -10 mT; then a spike of X.
  std::vector<TestSample> samples;
  for (int i = 0; i <= 200; ++i) {
    const double t = i * 0.5;
    samples.push_back({t, 20 - t * 2 / 5, 0, -10});
  }
  auto rec = MakeRecord(3, samples, 1);
  rec->AddSample(TSample{100.5 / 86400, {1000, 0, -10}});  // far above the scale: clipped
  Select(rec.get());
  const QImage image = Render();
  // The -20 .. +20 mT scale: 156 rows from row 18, 3.9 rows per mT; 4 columns a second from
  // column 46.
  const struct {
    int x, y;
    QRgb colour;
  } pixels[] = {
      {46, 18, Green},   // 0 s, +20 mT
      {146, 57, Green},  // 25 s, +10 mT
      {86, 96, Red},     // 10 s, 0 mT
      {406, 96, Red},    // 90 s
      {86, 135, Blue},   // 10 s, -10 mT
      {406, 135, Blue},  // 90 s
  };
  for (const auto& p : pixels) {
    EXPECT_EQ(image.pixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    EXPECT_NE(image.pixel(p.x, p.y - 3), p.colour) << p.x << "," << p.y - 3;
  }
  const QRect plot = Plot();
  int inside = CountPixels(image, plot, IsTraceColour);
  EXPECT_EQ(CountPixels(image, image.rect(), IsTraceColour), inside) << "trace outside the plot";
  // The spike leaves through the top row after 100 s.
  EXPECT_GT(CountPixels(image, QRect(446, 18, 3, 1), [](QRgb c) { return c == Green; }), 0);
}

TEST_F(ChartViewTest, ScaleLimitsMapToTheTopRowAndBelowThePlot) {
  auto top = MakeRecord(1, {{0, 20}, {10, 20}, {20, 20}}, 1);
  Select(top.get());
  QImage image = Render();
  EXPECT_EQ(image.pixel(86, 18), Green);  // 10 s
  EXPECT_EQ(image.pixel(86, 17), White);

  auto bottom = MakeRecord(1, {{0, -20}, {10, -20}, {20, -20}}, 1);
  Select(bottom.get());
  image = Render();
  EXPECT_EQ(CountPixels(image, image.rect(), IsTraceColour), 0);
}

// The 0 .. 20 mT scale: 7.8 rows per mT from row 18, so 10 mT lies on row 96, the plot's middle.
TEST_F(ChartViewTest, LimitLinesAreDashedAtTheLimitsOfTheChannelsDrawn) {
  auto rec = MakeRecord(3, {{0, 2, 2, 2}, {100, 2, 2, 2}}, 4);
  Select(rec.get());
  const auto dashes = [this](QRgb colour, int row) {
    const QImage image = Render();
    int on = 0, off = 0;
    for (int x = 46; x < 400; ++x) (image.pixel(x, row) == colour ? on : off) += 1;
    return std::pair(on, off);
  };
  EXPECT_EQ(dashes(Green, 96).first, 0);

  FieldDisplay display;
  display.limits[FieldChannel::X] = {1, 10};  // 1 mT: row 166.2
  display.limits[FieldChannel::Magnitude].upper = 15;
  view.SetFieldDisplay(display);
  for (const int row : {96, 166}) {
    const auto [on, off] = dashes(Green, row);
    EXPECT_GT(on, 100) << row;
    EXPECT_GT(off, 50) << row;
    EXPECT_EQ(dashes(Green, row - 1).first, 0) << row;
    EXPECT_EQ(dashes(Green, row + 1).first, 0) << row;
  }
  // |B| is limited at 15 mT (row 57), drawn once its trace is.
  EXPECT_EQ(dashes(Purple, 57).first, 0);
  view.SetMagnitudeTrace(true);
  EXPECT_GT(dashes(Purple, 57).first, 100);
  view.SetMagnitudeTrace(false);

  // Zeroed at X = 1 mT: the measured limit of 10 mT is 9 mT above the reference, on row 103.8.
  display.reference = std::array<double, 4>{1, 0, 0, 0};
  view.SetFieldDisplay(display);
  EXPECT_EQ(dashes(Green, 96).first, 0);
  EXPECT_GT(dashes(Green, 104).first, 100);
  // The trace shows the difference: 2 - 1 = 1 mT on row 166.
  EXPECT_EQ(Render().pixel(300, 166), Green);
}

// X = 3, Y = 4, Z = 0: |B| = 5 mT, row 135 of the 0 .. 20 mT scale.
TEST_F(ChartViewTest, MagnitudeIsAFourthTraceInItsOwnColourAndInTheFittedRange) {
  const auto purple = [](QRgb c) { return c == Purple; };
  auto rec = MakeRecord(3, {{0, 3, 4, 0}, {100, 3, 4, 0}}, 4);
  Select(rec.get());
  EXPECT_EQ(CountPixels(Render(), QRect(0, 0, 638, 199), purple), 0);
  view.SetMagnitudeTrace(true);
  QImage image = Render();
  EXPECT_EQ(image.pixel(200, 135), Purple);
  EXPECT_EQ(image.pixel(200, 151), Green);                             // 3 mT
  EXPECT_EQ(image.pixel(200, 143), Red);                               // 4 mT
  EXPECT_EQ(CountPixels(image, QRect(46, 135, 560, 1), purple), 401);  // 0 .. 100 s

  // The automatic range grows from 0 .. 4 mT to -2 .. 6 mT for |B|: 5 mT 19.5 rows below the top.
  rec->SetScaleMode(0);
  image = Render();
  EXPECT_GT(CountPixels(image, QRect(46, 37, 560, 2), purple), 390);
  EXPECT_EQ(CountPixels(image, image.rect(), purple), CountPixels(image, Plot(), purple));
  // One axis has no |B|.
  auto one = MakeRecord(1, {{0, 5}, {100, 5}}, 4);
  Select(one.get());
  EXPECT_EQ(CountPixels(Render(), QRect(0, 0, 638, 199), purple), 0);
}

// X at 2 mT (row 158) for 50 s, then at 12 mT (row 80), over an upper limit of 10 mT.
TEST_F(ChartViewTest, StretchesOutsideTheLimitsAreThickAndMarkedAlongTheTimeAxis) {
  std::vector<TestSample> samples;
  for (int i = 0; i <= 200; ++i) samples.push_back({i * 0.5, i < 100 ? 2.0 : 12.0});
  auto rec = MakeRecord(1, samples, 4);
  Select(rec.get());
  FieldDisplay display;
  display.limits[FieldChannel::X].upper = 10;
  view.SetFieldDisplay(display);
  const QImage image = Render();
  // 4 columns a second from column 46: 26 s inside at column 150, 63.5 s outside at column 300.
  for (const int row : {79, 80, 81}) EXPECT_EQ(image.pixel(300, row), Green) << row;
  EXPECT_EQ(image.pixel(150, 158), Green);
  EXPECT_NE(image.pixel(150, 157), Green);
  EXPECT_NE(image.pixel(150, 159), Green);
  // The band in the plot's bottom rows, 50 s (column 246) to 100 s (column 446).
  for (const int row : {171, 172, 173}) {
    EXPECT_EQ(image.pixel(300, row), Green) << row;
    EXPECT_EQ(image.pixel(150, row), White) << row;
    EXPECT_EQ(image.pixel(246, row), Green) << row;
    EXPECT_EQ(image.pixel(447, row), White) << row;
  }
  EXPECT_EQ(image.pixel(300, 170), White);
}

// The unit changes the labels, not the traces; clock time writes the date above the plot.
TEST_F(ChartViewTest, UnitAndClockTimeChangeOnlyTheirLabels) {
  auto rec = tdatarec::CreateEmpty(1, 0, 20, 4);
  const double noon = 46373.5;  // 2026-12-17 12:00
  for (int i = 0; i <= 100; ++i) rec->AddSample(TSample{noon + i / 86400.0, {i * 0.2}});
  Select(rec.get());
  const QImage plain = Render();
  const auto differing = [&plain](const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) != plain.pixel(x, y);
    }
    return n;
  };
  const QRect labels(0, 14, 44, 162), times(0, 176, 638, 23), above(46, 0, 592, 17);
  FieldDisplay gauss;
  gauss.unit = FieldUnit::Gauss;
  view.SetFieldDisplay(gauss);
  QImage image = Render();
  EXPECT_GT(differing(image, labels), 0);
  EXPECT_EQ(differing(image, Plot()), 0);
  EXPECT_EQ(differing(image, times), 0);

  view.SetFieldDisplay({});
  view.SetClockTime(true);
  image = Render();
  EXPECT_EQ(differing(image, labels), 0);
  EXPECT_EQ(differing(image, Plot()), 0);
  EXPECT_GT(differing(image, times), 0);
  EXPECT_GT(differing(image, above), 0);
  view.SetClockTime(false);
  EXPECT_EQ(differing(Render(), QRect(0, 0, 638, 199)), 0);
}

// One sample makes no line, yet the selection lines over it still take its trace's colour.
TEST_F(ChartViewTest, SelectionOverARecordOfOneSample) {
  auto rec = MakeRecord(1, {{0, 10}}, 1);
  rec->SetFixedTimeScale(false);
  Select(rec.get());
  SetWindow(*rec, 0, 700);
  Press(Qt::LeftButton, 146);
  MoveHoldingLeft(166);
  const QImage image = Render();
  EXPECT_EQ(CountPixels(image, image.rect(), IsTraceColour), 0);
  // Exclusive-or with green turns white to magenta.
  EXPECT_EQ(image.pixel(146, 21), qRgb(255, 127, 255));
  EXPECT_EQ(image.pixel(166, 21), qRgb(255, 127, 255));
}

TEST_F(ChartViewTest, ChannelCountZeroOrZeroWidthRangesDrawNoTrace) {
  auto none = MakeRecord(0, ThreeAxisSamples(), 1);
  Select(none.get());
  EXPECT_EQ(CountPixels(Render(), QRect(0, 0, 638, 199), IsTraceColour), 0);

  // A fitted window of zero width cannot be mapped.
  auto flat = MakeRecord(3, ThreeAxisSamples(), 1);
  flat->SetFixedTimeScale(false);
  SetWindow(*flat, 50, 50);
  Select(flat.get());
  EXPECT_EQ(CountPixels(Render(), QRect(0, 0, 638, 199), IsTraceColour), 0);
}

TEST_F(ChartViewTest, UnreadableReadingsLeaveGapsAndNoMarkOnTheScale) {
  // A level of 11.4 mT from 11.1 up to 11.7 mT, one reading a second, with a reading that did not
  // convert (9999999), a NaN and an infinity at 50, 60 and 70 s. Read alone, the readable values
  // give the automatic range 11.0 .. 11.8 mT: 11.4 mT lies half way down the 156 rows, row 96.
  std::vector<TestSample> samples;
  for (int i = 0; i <= 100; ++i) samples.push_back({static_cast<double>(i), 11.4});
  samples[0].X = 11.1;
  samples[100].X = 11.7;
  samples[50].X = 9999999;
  samples[60].X = std::nan("");
  samples[70].X = std::numeric_limits<double>::infinity();
  auto rec = MakeRecord(1, samples, 0);
  Select(rec.get());
  const QImage image = Render();
  EXPECT_DOUBLE_EQ(rec->YMin(), 11.0);
  EXPECT_DOUBLE_EQ(rec->YMax(), 11.8);
  for (const int second : {10, 30, 45, 55, 65, 90}) {
    EXPECT_EQ(image.pixel(46 + 4 * second, 96), Green) << second << " s";
  }
  // Nothing is drawn to or from a reading that is not one: gaps around 50, 60 and 70 s.
  const auto isGreen = [](QRgb c) { return c == Green; };
  for (const int second : {50, 60, 70}) {
    const int x = 46 + 4 * second;
    EXPECT_EQ(CountPixels(image, QRect(x - 2, 0, 5, 199), isGreen), 0) << second << " s";
  }
  EXPECT_EQ(CountPixels(image, image.rect(), IsTraceColour),
            CountPixels(image, Plot(), IsTraceColour));
  const QDir dir(CHART_SCREENSHOT_DIR);
  ASSERT_TRUE(dir.mkpath("."));
  EXPECT_TRUE(image.save(dir.filePath("chart_unreadable.png")));
}

TEST_F(ChartViewTest, TextsStayReadableUnderADarkPalette) {
  // A dark desktop theme: light text on dark windows. The chart's canvas stays white, so its
  // texts must keep a contrast of at least 4.5:1 against white (the web's rule for small text).
  const QPalette before = QApplication::palette();
  QPalette dark = before;
  dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
  dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  QApplication::setPalette(dark);
  auto rec = MakeRecord(3, ThreeAxisSamples(), 1);
  Select(rec.get());
  const QImage image = Render();
  QApplication::setPalette(before);

  const auto luminance = [](QRgb c) {
    const auto linear = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
  };
  // The darkest pixel of each text area is the text's own colour.
  const QRect plot = Plot();
  const struct {
    const char* what;
    QRect area;
  } texts[] = {
      {"mT", QRect(0, 0, plot.left() - 2, plot.top() - 2)},
      {"value labels", QRect(0, plot.top() + 4, plot.left() - 6, plot.height() - 8)},
      {"time labels", QRect(plot.left() + 10, plot.bottom() + 6, 500, 199 - plot.bottom() - 6)},
  };
  for (const auto& t : texts) {
    double darkest = 1;
    for (int y = t.area.top(); y <= t.area.bottom(); ++y) {
      for (int x = t.area.left(); x <= t.area.right(); ++x) {
        darkest = std::min(darkest, luminance(image.pixel(x, y)));
      }
    }
    EXPECT_GE(1.05 / (darkest + 0.05), 4.5) << t.what;
  }
  const QDir dir(CHART_SCREENSHOT_DIR);
  ASSERT_TRUE(dir.mkpath("."));
  EXPECT_TRUE(image.save(dir.filePath("chart_dark_palette.png")));
}

// Also with a trace outside its limits over the whole strip, where its wide line is drawn alone,
// and over a part of it.
TEST_F(ChartViewTest, StripRepaintDrawsTheSamePixelsAsAWholeRepaint) {
  auto rec = MakeRecord(3, ThreeAxisSamples(), 1);
  Select(rec.get());
  for (const double upper : {100.0, 4.0, 10.0, 12.0}) {
    SCOPED_TRACE(testing::Message() << "X below " << upper << " mT");
    FieldDisplay display;
    display.limits[FieldChannel::X].upper = upper;
    view.SetFieldDisplay(display);
    const QImage whole = Render();
    for (const QRect& strip : {QRect(196, 18, 9, 156), QRect(400, 18, 3, 156)}) {
      QImage part(view.size(), QImage::Format_RGB32);
      part.fill(Qt::magenta);
      view.render(&part, strip.topLeft(), QRegion(strip));
      int coloured = 0;
      for (int y = strip.top(); y <= strip.bottom(); ++y) {
        for (int x = strip.left(); x <= strip.right(); ++x) {
          ASSERT_EQ(part.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
          coloured += IsTraceColour(part.pixel(x, y)) ? 1 : 0;
        }
      }
      EXPECT_GE(coloured, 3 * strip.width());  // each trace crosses every column of the strip
      // Nothing was drawn outside the strip.
      EXPECT_EQ(part.pixel(strip.left() - 1, 23), qRgb(255, 0, 255));
    }
  }
}

// On the screen a stretch's wide line is drawn as a line per column, in images for files as filled
// rectangles: at the same scale both show the same pixels, the thin traces' too.
TEST_F(ChartViewTest, ScreenAndImageDrawTheSameWideLines) {
  auto rec = MakeRecord(3, ThreeAxisSamples(), 1);
  for (const double upper : {100.0, 4.0, 10.0, 12.0, -100.0}) {
    SCOPED_TRACE(testing::Message() << "X below " << upper << " mT");
    ChartOptions options;
    options.display.limits[FieldChannel::X].upper = upper;
    options.display.limits[FieldChannel::Z].lower = -12;
    QImage images[2];
    for (const bool scalable : {false, true}) {
      ChartPainter painter(view.font(), view.width(), view.height());
      painter.SetScalableTraces(scalable);
      painter.SetOptions(options);
      QImage& image = images[scalable ? 1 : 0];
      image = QImage(view.size(), QImage::Format_RGB32);
      image.fill(Qt::white);
      QPainter p(&image);
      painter.Paint(p, image.rect(), rec.get());
    }
    ASSERT_EQ(images[0], images[1]);
  }
}

// Every part of the chart repainted on its own shows what a whole repaint shows there, labels cut
// by the part's edges included: the caption and dates above, the value and time labels, the limits'
// labels inside the plot.
TEST_F(ChartViewTest, AnyRepaintedPartShowsTheLabelsInIt) {
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 0);
  const double beforeMidnight = 46373.999;  // 2026-12-17 23:58:33.6, the date changes in view
  for (const TestSample& s : ThreeAxisSamples()) {
    rec->AddSample(TSample{beforeMidnight + s.Seconds / 86400, {s.X, s.Y, s.Z}});
  }
  Select(rec.get());
  FieldDisplay aids;
  aids.unit = FieldUnit::Gauss;
  aids.reference = std::array<double, 4>{1, 0, -1, 3};
  aids.limits[FieldChannel::X] = {-2, 12};
  aids.limits[FieldChannel::Z].lower = -13;
  aids.limits[FieldChannel::Magnitude].upper = 11;
  view.SetFieldDisplay(aids);
  for (const bool clock : {false, true}) {
    SCOPED_TRACE(clock ? "clock time" : "time since the start");
    view.SetMagnitudeTrace(clock);
    view.SetClockTime(clock);
    const QImage whole = Render();
    // Parts of odd sizes, so that their edges cut through the texts at many places.
    const QSize part(23, 7);
    for (int top = 0; top < view.height(); top += part.height()) {
      for (int left = 0; left < view.width(); left += part.width()) {
        const QRect area = QRect(QPoint(left, top), part) & view.rect();
        QImage image(view.size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        view.render(&image, area.topLeft(), QRegion(area));
        ASSERT_EQ(image.copy(area), whole.copy(area)) << left << "," << top;
      }
    }
  }
}

// The chart shows a changed limit, unit or decimal separator as a chart made afresh with it does,
// also where the texts keep their length.
TEST_F(ChartViewTest, LimitLabelsFollowEveryChange) {
  auto rec = MakeRecord(3, ThreeAxisSamples(), 1);
  Select(rec.get());
  FieldDisplay display;
  display.limits[FieldChannel::X].upper = 14;
  display.limits[FieldChannel::Y].lower = -4;
  view.SetFieldDisplay(display);
  view.SetLocaleSeparators(LocaleSeparators{'.', ':'});
  const QImage first = Render();
  const struct {
    const char* what;
    double upper;
    FieldUnit unit;
    char decimal;
  } changes[] = {
      {"limit 14 to 16 mT", 16, FieldUnit::MilliTesla, '.'},
      {"unit mT to G", 16, FieldUnit::Gauss, '.'},
      {"limit 16 to 15.5 mT", 15.5, FieldUnit::MilliTesla, '.'},
      {"separator . to ,", 15.5, FieldUnit::MilliTesla, ','},
      {"limit 15,5 to 15,7 mT", 15.7, FieldUnit::MilliTesla, ','},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    display.limits[FieldChannel::X].upper = c.upper;
    display.unit = c.unit;
    view.SetFieldDisplay(display);
    view.SetLocaleSeparators(LocaleSeparators{c.decimal, ':'});
    const QImage changed = Render();
    RecordingChart fresh{host};
    fresh.setFont(view.font());
    fresh.SetFieldDisplay(display);
    fresh.SetLocaleSeparators(LocaleSeparators{c.decimal, ':'});
    QImage expected(fresh.size(), QImage::Format_RGB32);
    fresh.render(&expected);
    EXPECT_EQ(changed, expected);
    EXPECT_NE(changed, first);
  }
}

TEST_F(ChartViewTest, ThinnedTracesEqualPlainSegmentDrawing) {
  // A full record, noisy enough that every column holds many distinct values, in -20 .. +20 mT.
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 1);
  unsigned seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 16) % 1000) / 100.0;
  };
  struct Point {
    double t, v[3];
  };
  std::vector<Point> points;
  for (int i = 0; i < tdatarec::Capacity; ++i) {
    const double t = i * 0.3;
    points.push_back(
        {t, {10 * std::sin(t / 60) + noise(), noise() - 5, 5 * std::cos(t / 30) - noise()}});
    rec->AddSample(
        TSample{t / 86400, {points.back().v[0], points.back().v[1], points.back().v[2]}});
  }
  // The last sample at 6479.7 s: the whole record shows 0 .. 6482 s, 926 steps of 7 s.
  ToggleWholeRecord(*rec, true, 560);
  Select(rec.get());
  const QImage drawn = Render();

  // Every segment drawn on its own, mapped by hand: 560 columns for 6482 s from column 46, 156
  // rows for 40 mT from row 18 (+20 mT).
  auto column = [](double t) { return 46 + static_cast<int>(std::nearbyint(t * 560 / 6482)); };
  auto row = [](double v) { return 18 + static_cast<int>(std::nearbyint((20 - v) * 156 / 40)); };
  QImage plain(view.size(), QImage::Format_RGB32);
  plain.fill(Qt::white);
  {
    QPainter p(&plain);
    p.setClipRect(Plot());
    for (int c = 0; c < 3; ++c) {
      QPen pen(QColor(TraceColours[c]), 1, Qt::SolidLine, Qt::SquareCap);
      pen.setCosmetic(true);
      p.setPen(pen);
      QPoint from(column(points[0].t), row(points[0].v[c]));
      for (std::size_t j = 1; j < points.size(); ++j) {
        const QPoint to(column(points[j].t), row(points[j].v[c]));
        p.drawLine(from, to);
        from = to;
      }
    }
  }
  const QRect plot = Plot();
  int differing = 0;
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    for (int x = plot.left(); x <= plot.right(); ++x) {
      differing += drawn.pixel(x, y) != plain.pixel(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(CountPixels(drawn, plot, [](QRgb c) { return c == Blue; }), 1000);
}

// What a per-column envelope must keep, over a noisy signal: spikes far off the -20 .. +20 mT
// scale, unreadable readings (the meter's 9999999 alone, NaN in a run) and two gaps in time.
TSample RoughSample(int i, unsigned& seed) {
  seed = seed * 1103515245u + 12345u;
  const double r = static_cast<double>((seed >> 16) % 1000) / 100.0;  // 0 .. 10
  double t = i * 0.3;
  if (i >= 7000) t += 37;  // the meter was away for 37 s, and later for 300 s
  if (i >= 15000) t += 300;
  double x = 10 * std::sin(t / 20) + r - 5;
  double y = r - 12;
  double z = 6 * std::cos(t / 9) + r / 5;
  if (i % 97 == 0) x = 400;
  if (i % 89 == 0) z = -350;
  if (i % 53 == 0) y = 9999999;
  if (i % 31 == 0) x = 9999999;
  if ((i >= 6630 && i < 6660) || (i >= 9000 && i < 9040)) z = std::nan("");
  return TSample{t / 86400, {x, y, z}};
}

// Every segment between two neighbouring readable samples, drawn on its own with the trace pens
// into an image of `size` device pixels and clipped to `plot`; column and row map a sample there.
template <class Column, class Row>
QImage EverySegment(const tdatarec& rec, QSize size, const QRect& plot, Column column, Row row) {
  QImage plain(size, QImage::Format_RGB32);
  plain.fill(Qt::white);
  QPainter p(&plain);
  p.setClipRect(plot);
  for (int c = 0; c < rec.ChannelCount(); ++c) {
    QPen pen(QColor(TraceColours[c]), 1, Qt::SolidLine, Qt::SquareCap);
    pen.setCosmetic(true);
    p.setPen(pen);
    for (int j = 1; j < rec.Count(); ++j) {
      const double a = rec.SampleValue(j - 1, c);
      const double b = rec.SampleValue(j, c);
      if (!std::isfinite(a) || !std::isfinite(b) || a == 9999999 || b == 9999999) continue;
      p.drawLine(column(rec.RelTime(j - 1)), row(a), column(rec.RelTime(j)), row(b));
    }
  }
  return plain;
}

// Rows of the -20 .. +20 mT scale over a plot of `height` rows from `top`.
auto ScaleRow(int top, int height) {
  return [top, height](double v) {
    const double c = std::clamp((20 - v) * height / 40, -10000.0, height + 10000.0);
    return top + static_cast<int>(std::nearbyint(c));
  };
}

int DifferingPixels(const QImage& a, const QImage& b, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return n;
}

// A wider chart: the plot takes the width in steps of 28 columns, and its traces drawn from the
// per-column envelope are exactly the segments between the samples, in the whole record fitted to
// the plot and in a fixed window that holds a gap.
TEST_F(ChartViewTest, EnvelopeDrawsWhatEverySegmentDrawsAtEveryWidth) {
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 1);
  unsigned seed = 777;
  for (int i = 0; i < tdatarec::Capacity; ++i) rec->AddSample(RoughSample(i, seed));
  Select(rec.get());
  // 638 - 46 - 23 = 569 columns, 560 of them used; 1280: 1204; 1920: 1848.
  const struct {
    int width;
    int plotWidth;
  } widths[] = {{638, 560}, {1280, 1204}, {1920, 1848}};
  for (const auto& [width, plotWidth] : widths) {
    SCOPED_TRACE(testing::Message() << width << " pixels wide");
    view.resize(width, 199);
    ASSERT_EQ(view.Geometry().PlotWidth, plotWidth);
    const QRect plot(46, 18, plotWidth, 156);
    const auto row = ScaleRow(18, 156);

    ToggleWholeRecord(*rec, true, plotWidth);
    const double span = (rec->ViewEnd() - rec->ViewStart()) * 86400;
    const QImage fitted = Render();
    const QImage fittedPlain = EverySegment(
        *rec, view.size(), plot,
        [&](double t) {
          return 46 + static_cast<int>(std::nearbyint(t * 86400 * plotWidth / span));
        },
        row);
    EXPECT_EQ(DifferingPixels(fitted, fittedPlain, plot), 0);
    EXPECT_GT(CountPixels(fitted, plot, [](QRgb c) { return c == Blue; }), plotWidth);

    // The fixed scale from 2000 s: the first gap lies at 2100 s.
    ToggleWholeRecord(*rec, false, plotWidth);
    SetWindow(*rec, 2000, 2000 + plotWidth / 4.0);
    const QImage fixed = Render();
    const QImage fixedPlain = EverySegment(
        *rec, view.size(), plot,
        [](double t) { return 46 + static_cast<int>(std::nearbyint((t * 86400 - 2000) * 4)); },
        row);
    EXPECT_EQ(DifferingPixels(fixed, fixedPlain, plot), 0);
    EXPECT_GT(CountPixels(fixed, plot, [](QRgb c) { return c == Red; }), plotWidth / 2);
  }
}

// A live record drawn between appends: the envelope grows with the new samples, also across
// scrolls, and still draws exactly the segments between the samples.
TEST_F(ChartViewTest, EnvelopeKeepsUpWithLiveSamples) {
  for (const int width : {638, 1920}) {
    SCOPED_TRACE(testing::Message() << width << " pixels wide");
    view.resize(width, 199);
    const int plotWidth = view.Geometry().PlotWidth;
    const QRect plot(46, 18, plotWidth, 156);
    auto live = tdatarec::CreateEmpty(3, 0, 20, 1);
    host.Live = live.get();
    Select(live.get());
    unsigned seed = 99;
    int drawn = 0;
    for (const int count : {1, 200, 230, 231, 700, 1300, 7100}) {
      while (live->Count() < count) {
        live->AddSample(RoughSample(live->Count(), seed));
        view.FollowLive();
      }
      const QImage image = Render();
      const double start = live->ViewStart() * 86400;
      const QImage plain = EverySegment(
          *live, view.size(), plot,
          [start](double t) {
            return 46 + static_cast<int>(std::nearbyint((t * 86400 - start) * 4));
          },
          ScaleRow(18, 156));
      EXPECT_EQ(DifferingPixels(image, plain, plot), 0) << count << " samples";
      drawn += CountPixels(image, plot, IsTraceColour);
    }
    EXPECT_GT(drawn, 6 * plotWidth);
    host.Live = nullptr;
  }
}

// On a screen of two device pixels per chart pixel the traces are mapped onto the device's own
// pixels: a slow ramp climbs one device row at a time instead of in steps of two rows.
TEST_F(ChartViewTest, TracesAreDrawnAtTheDevicePixelRatio) {
  std::vector<TestSample> ramp;
  for (int i = 0; i <= 1000; ++i) ramp.push_back({i * 0.125, -15 + i * 0.03, 0, 0});
  auto rec = MakeRecord(1, ramp, 1);
  Select(rec.get());
  QImage image(view.size() * 2, QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  image.fill(Qt::magenta);
  view.render(&image);
  image.setDevicePixelRatio(1);

  // The chart at twice the resolution: plot from device column 92 and row 36, 8 columns a second.
  const QRect plot(92, 36, 1120, 312);
  const QImage plain = EverySegment(
      *rec, image.size(), plot,
      [](double t) { return 92 + static_cast<int>(std::nearbyint(t * 86400 * 8)); },
      ScaleRow(36, 312));
  EXPECT_EQ(DifferingPixels(image, plain, plot), 0);
  // The ramp rises 0.24 mT a second: 1.87 device rows over 8 device columns, so every row it
  // crosses holds four or five of its pixels. Chart pixels doubled would give rows of eight or nine
  // pixels between rows of one.
  std::vector<int> perRow;
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    const int n = CountPixels(image, QRect(92, y, 1001, 1), [](QRgb c) { return c == Green; });
    if (n > 0) perRow.push_back(n);
  }
  ASSERT_GT(perRow.size(), 220u);  // 30 mT are 234 device rows
  for (std::size_t k = 1; k + 1 < perRow.size(); ++k) {
    EXPECT_TRUE(perRow[k] >= 3 && perRow[k] <= 6) << perRow[k] << " pixels in trace row " << k;
  }
}

// A device whose pixels are not square (a painter stretched 2:1) stretches the chart as drawn:
// its traces stay in the rows of the chart's own pixels.
TEST_F(ChartViewTest, AStretchedPainterKeepsTheTracesInTheirRows) {
  std::vector<TestSample> ramp;
  for (int i = 0; i <= 1000; ++i) ramp.push_back({i * 0.125, -15 + i * 0.03, 0, 0});
  auto rec = MakeRecord(1, ramp, 1);
  Select(rec.get());
  const QImage plain = Render();
  QImage wide(view.width() * 2, view.height(), QImage::Format_RGB32);
  wide.fill(Qt::magenta);
  {
    QPainter p(&wide);
    p.scale(2, 1);
    view.render(&p);
  }
  const QRect plot = Plot();
  const auto green = [](QRgb c) { return c == Green; };
  int rows = 0;
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    const bool inPlain = CountPixels(plain, QRect(0, y, plain.width(), 1), green) > 0;
    EXPECT_EQ(CountPixels(wide, QRect(0, y, wide.width(), 1), green) > 0, inPlain) << "row " << y;
    rows += inPlain ? 1 : 0;
  }
  EXPECT_GT(rows, 100);
}

TEST_F(ChartViewTest, ValueAndTimeLabelsUseTheLocaleSeparators) {
  // A range of 12.2 .. 13.0 mT labels with one decimal.
  auto rec = MakeRecord(1, {{0, 12.3}, {100, 12.9}}, 0);
  ASSERT_EQ(rec->GridStep(), 0);
  Select(rec.get());
  const QImage dot = Render();
  view.SetLocaleSeparators({',', '.'});
  const QImage comma = Render();
  const QRect plot = Plot();
  const QRect values(0, plot.top() - 10, plot.left() - 2, plot.height() + 20);
  const QRect times(0, plot.bottom() + 3, 638, 199 - plot.bottom() - 3);
  EXPECT_NE(dot.copy(values), comma.copy(values));
  EXPECT_NE(dot.copy(times), comma.copy(times));
  EXPECT_EQ(dot.copy(plot), comma.copy(plot));
}

TEST_F(ChartViewTest, ZoomByDraggingInTheFittedScale) {
  auto rec = MakeRecord(3, ThreeAxisSamples(), 1);
  rec->AddSample(TSample{1000.0 / 86400, {0, 0, 0}});
  rec->SetFixedTimeScale(false);
  Select(rec.get());
  SetWindow(*rec, 0, 700);  // 1.25 s per pixel over 560 columns
  const int a = 146;        // 125 s
  const int b = 166;        // 150 s

  Press(Qt::LeftButton, a);
  EXPECT_EQ(view.SelStartX(), a);
  QImage image = Render();
  EXPECT_EQ(image.pixel(a, 21), White) << "two lines in one column cancel out";
  MoveHoldingLeft(b);
  MoveHoldingLeft(636);  // right of the plot: the edge stays
  EXPECT_EQ(view.SelEndX(), b);
  image = Render();
  // Exclusive-or with the last channel's blue turns white to yellow.
  EXPECT_EQ(image.pixel(a, 21), qRgb(255, 255, 0));
  EXPECT_EQ(image.pixel(b, 21), qRgb(255, 255, 0));
  EXPECT_EQ(image.pixel(b, 17), White);

  // 125 .. 150 s widened to the 140 s of the fixed window, alternately on either side.
  Release(Qt::LeftButton, b);
  EXPECT_EQ(view.SelStartX(), -1);
  EXPECT_NEAR(rec->ViewStart() * 86400, 67, 1e-9);
  EXPECT_NEAR(rec->ViewEnd() * 86400, 207, 1e-9);
  image = Render();
  EXPECT_NE(image.pixel(b, 21), qRgb(255, 255, 0));
}

TEST_F(ChartViewTest, DragThatCannotZoom) {
  auto rec = MakeRecord(1, {{0, 1}, {1000, 2}}, 1);
  auto live = MakeRecord(1, {{0, 1}, {1000, 2}}, 1);
  rec->SetFixedTimeScale(false);
  live->SetFixedTimeScale(false);
  Select(rec.get());
  SetWindow(*rec, 0, 700);

  // Press and release in the same column: the selection closes, the window stays.
  Press(Qt::LeftButton, 56);
  Release(Qt::LeftButton, 56);
  EXPECT_EQ(view.SelStartX(), -1);
  EXPECT_NEAR(rec->ViewEnd() * 86400, 700, 1e-9);

  // Left or right of the plot, with the right button, in the fixed scale, or on the live record:
  // no selection opens.
  for (const int x : {45, 607}) {
    Press(Qt::LeftButton, x);
    EXPECT_EQ(view.SelStartX(), -1) << x;
    Release(Qt::LeftButton, x);
  }
  Press(Qt::RightButton, 56);
  EXPECT_EQ(view.SelStartX(), -1);
  Release(Qt::RightButton, 56);
  rec->SetFixedTimeScale(true);
  Press(Qt::LeftButton, 56);
  EXPECT_EQ(view.SelStartX(), -1);
  Release(Qt::LeftButton, 56);
  host.Live = live.get();
  Select(live.get());
  Press(Qt::LeftButton, 56);
  EXPECT_EQ(view.SelStartX(), -1);
  Release(Qt::LeftButton, 56);

  // The right edge column itself is part of the pressable range.
  Select(rec.get());
  rec->SetFixedTimeScale(false);
  Press(Qt::LeftButton, 606);
  EXPECT_EQ(view.SelStartX(), 606);
  view.CancelSelection();
  EXPECT_EQ(view.SelStartX(), -1);
}

TEST_F(ChartViewTest, YScaleMenuOverTheValueLabels) {
  auto rec = MakeRecord(1, {{0, 1}, {10, 2}}, 5);
  QMenu* menu = view.PopupMenu1();
  const QList<QAction*> items = menu->actions();
  ASSERT_EQ(items.size(), 9);
  EXPECT_EQ(items[0]->text(), "Y scale");
  EXPECT_FALSE(items[0]->isEnabled());
  EXPECT_TRUE(items[1]->isSeparator());
  const char* captions[7] = {"auto",     "-20..+20 mT", "-200..+200 mT", "-2000..+2000 mT",
                             "0..20 mT", "0..200 mT",   "0..2000 mT"};
  for (int tag = 0; tag < 7; ++tag) {
    EXPECT_EQ(items[tag + 2]->text(), captions[tag]);
    EXPECT_EQ(items[tag + 2]->data().toInt(), tag);
  }

  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(41, 40));
  EXPECT_FALSE(menu->isVisible()) << "no record selected";
  Select(rec.get());
  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(46, 40));
  EXPECT_FALSE(menu->isVisible()) << "over the plot area";
  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(41, 40));
  EXPECT_TRUE(menu->isVisible());
  for (int tag = 0; tag < 7; ++tag) EXPECT_EQ(items[tag + 2]->isChecked(), tag == 5) << tag;
  menu->hide();

  items[2 + 1]->trigger();  // "-20..+20 mT"
  EXPECT_EQ(rec->ScaleMode(), 1);
  EXPECT_EQ(rec->YMin(), -20);
  // Choosing the mode already set changes nothing, not even the modified flag.
  rec->SaveToFile(QDir::temp().filePath("chart_view_test_menu.ivx").toStdString());
  view.auto1Click(1);
  EXPECT_FALSE(rec->Modified());
  QFile::remove(QDir::temp().filePath("chart_view_test_menu.ivx"));
}

TEST_F(ChartViewTest, PagingAndToggleRepaintOnlyWhenTheyAct) {
  auto rec = MakeRecord(1, {{0, 1}, {1000, 2}}, 1);
  auto live = MakeRecord(1, {{0, 1}, {1000, 2}}, 1);
  Select(rec.get());
  view.show();
  QCoreApplication::processEvents();
  view.Repaints.clear();

  view.BitBtn2Click();  // already at the start
  QCoreApplication::processEvents();
  EXPECT_TRUE(view.Repaints.empty());
  view.BitBtn7Click();
  QCoreApplication::processEvents();
  ASSERT_EQ(view.Repaints.size(), 1u);
  EXPECT_EQ(view.Repaints[0], view.rect());
  EXPECT_NEAR(rec->ViewStart() * 86400, 860, 1e-9);

  view.SpeedButton1Click(true);
  EXPECT_FALSE(rec->FixedTimeScale());
  EXPECT_NEAR(rec->ViewEnd() * 86400, 1001, 1e-9);

  host.Live = live.get();
  Select(live.get());
  view.SpeedButton1Click(true);
  EXPECT_TRUE(live->FixedTimeScale()) << "the live record keeps the fixed scale";
  view.hide();
}

// The live path as the acquisition hand-over drives it: AddSample, then FollowLive.
class ChartLiveTest : public ChartViewTest {
 protected:
  void SetUp() override {
    live = MakeRecord(3, {}, 1);
    host.Live = live.get();
    Select(live.get());
    view.show();
    QCoreApplication::processEvents();
  }

  // Appends a sample at `seconds` and returns the repaints it caused.
  std::vector<QRect> Append(double seconds, double x = 5) {
    view.Repaints.clear();
    live->AddSample(TSample{seconds / 86400, {x, 0, -5}});
    view.FollowLive();
    QCoreApplication::processEvents();
    return view.Repaints;
  }

  std::unique_ptr<tdatarec> live;
};

// Followed reading by reading, the live chart shows what a whole repaint shows, also where traces
// run outside their limits, in and out, and a stretch's wide line alone fills the strips at the
// trace's end; zeroed, the chart fits its own range as well.
TEST_F(ChartLiveTest, StripsOutsideTheLimitsAddUpToAWholeRepaint) {
  for (const bool zeroed : {false, true}) {
    SCOPED_TRACE(zeroed ? "zeroed" : "absolute");
    auto record = MakeRecord(3, {}, 1);
    host.Live = record.get();
    Select(record.get());
    FieldDisplay display;
    display.limits[FieldChannel::X].upper = 3;
    display.limits[FieldChannel::Z].lower = -2;
    if (zeroed) display.reference = std::array<double, 4>{1, -2, 0.5, 0};
    view.SetFieldDisplay(display);
    QCoreApplication::processEvents();
    unsigned seed = 7;
    int strips = 0;
    // 132 s: the window does not scroll.
    for (int i = 0; i < 440; ++i) {
      view.Repaints.clear();
      record->AddSample(RoughSample(i, seed));
      view.FollowLive();
      QCoreApplication::processEvents();
      strips += view.Repaints.size() == 1 && view.Repaints[0].width() < 10 ? 1 : 0;
    }
    EXPECT_GT(strips, 300);
    // The newest readings outside: nothing repaints the column past them later.
    for (const double x : {8.0, 9.0}) {
      record->AddSample(
          TSample{record->Sample(record->Count() - 1).DateTime + 0.3 / 86400, {x, 0, -8}});
      view.FollowLive();
      QCoreApplication::processEvents();
    }
    const QImage shown =
        view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QImage whole(view.size(), QImage::Format_RGB32);
    view.render(&whole);
    EXPECT_EQ(DifferingPixels(shown, whole, Plot()), 0);
  }
  host.Live = live.get();
  Select(live.get());
}

// With |B| drawn the chart fits its own range: a live sample that widens it repaints the whole
// chart, one that does not only its strip.
TEST_F(ChartLiveTest, ARangeOfTheChartsOwnThatChangesRepaintsTheWholeChart) {
  live->SetScaleMode(0);
  view.SetMagnitudeTrace(true);
  QCoreApplication::processEvents();
  Append(0);
  Append(0.5);
  // (5, 0, -5): |B| = 7.07 mT, the range stays.
  std::vector<QRect> repaints = Append(1);
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_EQ(repaints[0].height(), 156);
  EXPECT_LT(repaints[0].width(), 10);
  // (5, 5, -5) leaves the extremes of X, Y and Z as they were (-5 .. 5 mT), so the record keeps
  // its own range, but |B| grows to 8.66 mT: the chart's range goes from -7 .. 9 to -6 .. 10 mT.
  view.Repaints.clear();
  const double yMin = live->YMin(), yMax = live->YMax();
  live->AddSample(TSample{2 / 86400.0, {5, 5, -5}});
  ASSERT_EQ(live->YMin(), yMin);
  ASSERT_EQ(live->YMax(), yMax);
  view.FollowLive();
  QCoreApplication::processEvents();
  repaints = view.Repaints;
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_EQ(repaints[0], view.rect());
}

TEST_F(ChartLiveTest, FollowsWithStripRepaintsAndScrollsAtTheRightEdge) {
  std::vector<QRect> repaints = Append(0);
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_EQ(repaints[0], QRect(45, 18, 3, 156));

  for (int i = 1; i <= 280; ++i) {
    repaints = Append(i * 0.5);
    ASSERT_EQ(repaints.size(), 1u) << i;
    // The strip holds the new segment and at most a column more on either side, and one more on
    // the right for a wide line.
    const int from = 46 + 2 * (i - 1);
    const int to = 46 + 2 * i;
    EXPECT_LE(repaints[0].left(), from) << i;
    EXPECT_GE(repaints[0].right(), to) << i;
    EXPECT_LE(repaints[0].width(), to - from + 4) << i;
    EXPECT_EQ(repaints[0].top(), 18);
    EXPECT_EQ(repaints[0].height(), 156);
  }
  EXPECT_EQ(live->ViewStart(), 0) << "the sample on the right edge does not scroll";
  // What the strip repaints built up on screen equals a whole repaint.
  const QImage shown =
      view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  QImage whole(view.size(), QImage::Format_RGB32);
  view.render(&whole);
  ASSERT_EQ(shown.size(), whole.size());
  EXPECT_EQ(shown, whole);
  EXPECT_GT(CountPixels(shown, Plot(), [](QRgb c) { return c == Blue; }), 100);

  repaints = Append(140.5);
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_EQ(repaints[0], view.rect());
  EXPECT_NEAR(live->ViewStart() * 86400, 40, 1e-9);
  EXPECT_NEAR(live->ViewEnd() * 86400, 180, 1e-9);
  // The newest sample, 140 s, now five sevenths into the 140 s window: column 46 + 400.
  const QImage image = Render();
  EXPECT_EQ(image.pixel(446, 18 + 78), Red) << "Y at 0 mT";
  EXPECT_NE(image.pixel(450, 18 + 78), Red) << "nothing after the newest sample";
}

TEST_F(ChartLiveTest, YRangeChangeRepaintsWhole) {
  live->SetScaleMode(0);
  Append(0);
  Append(1);
  const std::vector<QRect> repaints = Append(2, 300);
  ASSERT_EQ(repaints.size(), 1u);
  EXPECT_EQ(repaints[0], view.rect());
}

TEST_F(ChartLiveTest, OtherEntrySelectedNeitherDrawsNorScrolls) {
  auto stored = MakeRecord(1, {{0, 1}}, 1);
  host.Records = {live.get(), stored.get()};
  host.Selected = 1;
  for (double t : {0.0, 100.0, 300.0}) EXPECT_TRUE(Append(t).empty());
  EXPECT_EQ(live->ViewStart(), 0);
  host.Selected = 0;
  Append(301.25);
  EXPECT_NEAR(live->ViewStart() * 86400, 201, 1e-9);
}

TEST_F(ChartLiveTest, PagedBackViewJumpsToTheNewestSample) {
  for (int i = 0; i <= 400; ++i) Append(i + 0.25);
  EXPECT_GT(live->ViewStart(), 0);
  view.BitBtn2Click();
  EXPECT_EQ(live->ViewStart(), 0);
  Append(401.25);
  EXPECT_NEAR(live->ViewStart() * 86400, 301, 1e-9);
}

// Live samples as a fast meter delivers them: uneven intervals and noisy values, so that the
// samples sharing a column spread over many rows. Fixed Y scale: no range change forces a whole
// repaint that would hide what the strips draw.
class LiveStream {
 public:
  explicit LiveStream(double interval) : interval_(interval) {}
  TSample Next() {
    seed_ = seed_ * 1103515245u + 12345u;
    const double r = static_cast<double>((seed_ >> 16) % 1000) / 1000.0;  // 0 .. 1
    const double t = index_ * interval_ + (r - 0.5) * 0.8 * interval_;
    ++index_;
    return TSample{t / 86400,
                   {8 * std::sin(t / 3) + 6 * r - 3, 4 * std::cos(t / 2) - 6 * r, -9 + 12 * r * r}};
  }

 private:
  double interval_;
  int index_ = 0;
  unsigned seed_ = 2024;
};

class ChartLiveStreamTest : public ChartViewTest {
 protected:
  void Follow(tdatarec& live) {
    host.Live = &live;
    Select(&live);
    view.show();
    view.RepaintWhole();
    QCoreApplication::processEvents();
  }

  void Append(tdatarec& live, const TSample& sample) {
    live.AddSample(sample);
    view.FollowLive();
    QCoreApplication::processEvents();
  }

  // What the repaints so far built up on the (offscreen) screen, and a whole repaint.
  QImage Shown() {
    return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  }
  QImage Whole() {
    QImage whole(view.size(), QImage::Format_RGB32);
    view.render(&whole);
    return whole;
  }
  // Pixels in which the screen differs from a whole repaint.
  int Differing() {
    const QImage shown = Shown();
    const QImage whole = Whole();
    if (shown == whole) return 0;
    if (shown.size() != whole.size()) return -1;
    int n = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) n += shown.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
    }
    return n;
  }
};

TEST_F(ChartLiveStreamTest, StripRepaintsBuildUpTheWholeRepaint) {
  // One column is a quarter second in the fixed scale.
  for (const int perColumn : {1, 5, 20}) {
    for (const int channels : {1, 3}) {
      SCOPED_TRACE(testing::Message() << perColumn << " samples a column, " << channels << " axes");
      auto live = MakeRecord(channels, {}, 1);
      Follow(*live);
      LiveStream stream(0.25 / perColumn);
      int strips = 0;
      // 16 seconds: 64 columns.
      for (int i = 0; i < 64 * perColumn; ++i) {
        view.Repaints.clear();
        Append(*live, stream.Next());
        ASSERT_EQ(view.Repaints.size(), 1u) << i;
        strips += view.Repaints[0].width() < 10 ? 1 : 0;
        ASSERT_EQ(Differing(), 0) << "after sample " << i;
      }
      EXPECT_EQ(strips, 64 * perColumn) << "every sample repainted only its strip";
      EXPECT_GT(CountPixels(Shown(), Plot(), IsTraceColour), 64 * channels);
    }
  }
}

TEST_F(ChartLiveStreamTest, FullRecordShowsTheWholeRepaintAfterEverySample) {
  for (const int channels : {1, 3}) {
    SCOPED_TRACE(testing::Message() << channels << " axes");
    // 16 samples a second: a full record spans 1350 seconds.
    LiveStream stream(1.0 / 16);
    auto live = MakeRecord(channels, {}, 1);
    for (int i = 0; i < tdatarec::Capacity; ++i) live->AddSample(stream.Next());
    Follow(*live);
    view.FollowLive();  // the newest sample lies right of the window: the view scrolls to it
    QCoreApplication::processEvents();
    const QImage before = Shown();
    ASSERT_EQ(Differing(), 0);
    for (int i = 0; i < 48; ++i) {
      Append(*live, stream.Next());
      ASSERT_EQ(live->Count(), tdatarec::Capacity);
      ASSERT_EQ(Differing(), 0) << "after sample " << i;
    }
    // The whole trace moved left with the dropped samples.
    EXPECT_NE(Shown().copy(Plot()), before.copy(Plot()));
  }
}

// Pictures for a look by eye, written under the build folder.
class ChartScreenshots : public ChartViewTest {
 protected:
  static std::unique_ptr<tdatarec> Measurement(int channels, double seconds) {
    auto rec = tdatarec::CreateEmpty(channels, 0, 20, 0);
    for (double t = 0; t <= seconds; t += 0.35) {
      rec->AddSample(
          TSample{t / 86400,
                  {12 + 6 * std::sin(t / 9) + 0.3 * std::sin(t * 7), -3 + 4 * std::cos(t / 13),
                   2 * std::sin(t / 4) - 8 + (static_cast<int>(t) % 60 < 3 ? 6 : 0)}});
    }
    return rec;
  }

  void Save(const QImage& image, const char* name) {
    const QDir dir(CHART_SCREENSHOT_DIR);
    ASSERT_TRUE(dir.mkpath("."));
    EXPECT_TRUE(image.save(dir.filePath(name))) << name;
  }
};

TEST_F(ChartScreenshots, LiveLoadedZoomedAndMenu) {
  // Live: samples arrive one by one and the view follows.
  auto live = tdatarec::CreateEmpty(3, 0, 20, 0);
  host.Live = live.get();
  Select(live.get());
  view.show();
  auto full = Measurement(3, 200);
  for (int i = 0; i < full->Count(); ++i) {
    live->AddSample(full->Sample(i));
    view.FollowLive();
  }
  QCoreApplication::processEvents();
  Save(view.grab().toImage(), "chart_live.png");

  // A stored record shown whole.
  auto stored = Measurement(3, 1800);
  host.Live = nullptr;
  Select(stored.get());
  view.SpeedButton1Click(true);
  Save(view.grab().toImage(), "chart_whole.png");

  // A selection being dragged, then the zoomed view.
  Press(Qt::LeftButton, 246, 60);
  MoveHoldingLeft(306, 60);
  Save(view.grab().toImage(), "chart_selecting.png");
  Release(Qt::LeftButton, 306, 60);
  Save(view.grab().toImage(), "chart_zoomed.png");

  // The Y-scale menu over the value labels.
  const QPoint at(23, 38);
  QTest::mouseClick(&view, Qt::RightButton, {}, at);
  QMenu* menu = view.PopupMenu1();
  ASSERT_TRUE(menu->isVisible());
  const QImage chart = view.grab().toImage();
  const QImage popup = menu->grab().toImage();
  QImage both(std::max(chart.width(), at.x() + popup.width()),
              std::max(chart.height(), at.y() + popup.height()), QImage::Format_RGB32);
  both.fill(Qt::lightGray);
  {
    QPainter p(&both);
    p.drawImage(0, 0, chart);
    p.drawImage(at, popup);
  }
  menu->hide();
  Save(both, "chart_menu.png");
}

}  // namespace
