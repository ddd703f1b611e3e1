// The chart on the real window while the simulated meter records into the live record.
#include <QDir>
#include <QPaintEvent>
#include <cmath>

#include "chart/chart_view.h"
#include "records/datarec.h"
#include "window_fixture.h"

namespace {

// Notes the rectangle of every paint event that reaches the chart.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget* chart) { chart->installEventFilter(this); }
  std::vector<QRect> rects;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

TEST_F(WindowTest, ChartFollowsTheLiveRecordWhileRecording) {
  rangeCode = 0;  // automatic range: the live record's Y range moves with the readings
  Open(3);
  Connect();
  New()->click();
  Button("recbutton")->click();
  window->show();
  QApplication::processEvents();
  auto* chart = Find<ChartView>("PaintBox2");
  EXPECT_EQ(chart->Locale().Decimal, locale.Decimal) << "labels use the window's locale";
  const QRect whole = chart->rect();
  PaintRecorder recorder(chart);
  tdatarec* live = window->LiveRecord();
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(live->ScaleMode(), 0);

  int strips = 0, rangeRepaints = 0;
  bool scrolled = false;
  for (int pass = 0; pass < 20000 && !scrolled; ++pass) {
    const int count = live->Count();
    const double yMin = live->YMin(), yMax = live->YMax();
    recorder.rects.clear();
    Pass();
    QApplication::processEvents();
    if (live->Count() == count) continue;
    ASSERT_EQ(live->Count(), count + 1);
    ASSERT_EQ(recorder.rects.size(), 1u) << "one repaint per sample, pass " << pass;
    const QRect painted = recorder.rects.front();
    scrolled = live->ViewStart() > 0;
    const bool rangeChanged = live->YMin() != yMin || live->YMax() != yMax;
    if (scrolled || rangeChanged) {
      EXPECT_EQ(painted, whole) << "pass " << pass;
      rangeRepaints += rangeChanged && !scrolled;
    } else {
      EXPECT_LT(painted.width(), 10) << "only the strip of the new segment, pass " << pass;
      EXPECT_EQ(painted.height(), chart->Geometry().PlotHeight);
      ++strips;
    }
  }
  ASSERT_TRUE(scrolled) << "the live view never reached the right edge";
  EXPECT_GT(strips, 100);
  EXPECT_GT(rangeRepaints, 0);

  // After the scroll the window starts on a whole second, 100 s (five sevenths of the 560 columns
  // at 4 a second) before the newest sample's whole second.
  const double start = live->ViewStart() * 86400;
  const double newest = live->RelTime(live->Count() - 1) * 86400;
  EXPECT_NEAR(start, std::round(start), 1e-6);
  EXPECT_LE(start + 100, newest + 1e-6);
  EXPECT_GT(start + 101, newest);

  // The picture shows the three traces in the chart.
  const QImage shot = window->grab().toImage();
  const QRect area(chart->mapTo(window.get(), QPoint(0, 0)), chart->size());
  for (const QRgb colour : {qRgb(0, 128, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)}) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) n += shot.pixel(x, y) == colour ? 1 : 0;
    }
    EXPECT_GT(n, 50) << std::hex << colour;
  }
  const QString folder = UI_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(shot.save(folder + "/live3_recording.png"));
}

}  // namespace
