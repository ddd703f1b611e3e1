// The chart's controls as the user works them: mouse clicks on the paging buttons and the
// whole-record toggle, a drag over the plot, a right click on the value labels and a menu choice.
#include <QMenu>
#include <QTest>

#include "chart/chart_view.h"
#include "records/datarec.h"
#include "window_fixture.h"

namespace {

constexpr double Second = 1.0 / 86400;

class ChartControlsTest : public WindowTest {
 protected:
  // A loaded one-axis record of 1000 samples a second apart, shown in the fixed scale from 100 s.
  void LoadLongRecord() {
    auto made = tdatarec::CreateEmpty(1, 0, 0, 0);
    for (int i = 0; i < 1000; ++i)
      made->AddSample(TSample{45000.0 + i * Second, {static_cast<double>(i % 7), 0, 0}});
    made->SetViewStart(100 * Second);
    made->SetViewEnd(300 * Second);
    made->SetFixedTimeScale(true);
    made->SaveToFile(Path("long.ivx"));
    window->LoadRecordFile(Path("long.ivx"));
    window->show();
    record = window->SelectedRecord();
    ASSERT_NE(record, nullptr);
    chart = Find<ChartView>("PaintBox2");
  }
  void Click(const char* button) { QTest::mouseClick(Button(button), Qt::LeftButton); }
  double StartSeconds() const { return record->ViewStart() / Second; }
  double EndSeconds() const { return record->ViewEnd() / Second; }

  tdatarec* record = nullptr;
  ChartView* chart = nullptr;
};

TEST_F(ChartControlsTest, PagingButtonsMoveTheViewTheirWay) {
  Open(1);
  LoadLongRecord();
  Click("BitBtn4");  // "<": a second back
  EXPECT_NEAR(StartSeconds(), 99, 1e-6);
  Click("BitBtn5");  // ">": a second on
  Click("BitBtn5");
  EXPECT_NEAR(StartSeconds(), 101, 1e-6);
  const double width = EndSeconds() - StartSeconds();
  Click("BitBtn3");  // "<<": a seventh of the window back
  EXPECT_NEAR(StartSeconds(), 101 - width / 7, 1e-6);
  Click("BitBtn2");  // "|<"
  EXPECT_NEAR(StartSeconds(), 0, 1e-6);
  Click("BitBtn6");  // ">>": a seventh on, in whole seconds
  EXPECT_GT(StartSeconds(), 0);
  EXPECT_LE(StartSeconds(), width / 7);
  Click("BitBtn7");  // ">|": ends on the last sample's second, rounded up
  EXPECT_GE(EndSeconds(), 999 - 1e-6);
  EXPECT_LE(EndSeconds(), 1000 + 1e-6);
  EXPECT_NEAR(EndSeconds() - StartSeconds(), width, 1e-6);
}

TEST_F(ChartControlsTest, WholeRecordToggleAndDragZoom) {
  Open(1);
  LoadLongRecord();
  QPushButton* whole = Button("SpeedButton1");
  QTest::mouseClick(whole, Qt::LeftButton);
  EXPECT_TRUE(whole->isChecked());
  EXPECT_FALSE(record->FixedTimeScale());
  // 999 s rounded up to a multiple of 7.
  EXPECT_NEAR(StartSeconds(), 0, 1e-6);
  EXPECT_NEAR(EndSeconds(), 1001, 1e-6);

  // A drag with the left button from a third to two thirds of the plot zooms in between.
  const int left = chart->width() / 3, right = 2 * chart->width() / 3, y = chart->height() / 2;
  QTest::mousePress(chart, Qt::LeftButton, {}, QPoint(left, y));
  QMouseEvent move(QEvent::MouseMove, QPointF(right, y), chart->mapToGlobal(QPointF(right, y)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(chart, &move);
  QTest::mouseRelease(chart, Qt::LeftButton, {}, QPoint(right, y));
  EXPECT_GT(StartSeconds(), 200);
  EXPECT_LT(EndSeconds(), 800);
  EXPECT_GT(EndSeconds() - StartSeconds(), 200);

  QTest::mouseClick(whole, Qt::LeftButton);
  EXPECT_FALSE(whole->isChecked());
  EXPECT_TRUE(record->FixedTimeScale());
}

TEST_F(ChartControlsTest, WholeRecordToggleSaysWhyItCannotShowMoreOfAShortRecord) {
  Open(1);
  // Records loaded from files: 100 s fits in the chart's 140 s window, 141 s does not; a short
  // record stored with its window moved on can still be brought back to its start.
  const struct {
    const char* name;
    int lastSecond;
    double viewStartSeconds;
    bool enabled;
  } cases[] = {{"short", 100, 0, false}, {"long", 141, 0, true}, {"moved", 100, 30, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = tdatarec::CreateEmpty(1, 0, 0, 0);
    for (int i = 0; i <= c.lastSecond; ++i) made->AddSample(TSample{45000.0 + i * Second, {1}});
    made->SetViewStart(c.viewStartSeconds * Second);
    made->SetFixedTimeScale(true);
    const std::string path = Path(std::string(c.name) + ".ivx");
    made->SaveToFile(path);
    window->LoadRecordFile(path);
    window->show();
    QPushButton* whole = Button("SpeedButton1");
    EXPECT_EQ(whole->isEnabled(), c.enabled);
    if (!c.enabled) {
      EXPECT_TRUE(whole->toolTip().contains("140 s")) << whole->toolTip().toStdString();
      QTest::mouseClick(whole, Qt::LeftButton);
      EXPECT_FALSE(whole->isChecked());
      EXPECT_TRUE(window->SelectedRecord()->FixedTimeScale());
    }
  }
}

TEST_F(ChartControlsTest, RightClickOnTheValueLabelsOffersTheScalesWithTheirUnit) {
  Open(1);
  LoadLongRecord();
  QMenu* menu = chart->PopupMenu1();
  // Over the plot a right click does nothing; over the value labels it opens the menu.
  QTest::mouseClick(chart, Qt::RightButton, {}, QPoint(chart->width() / 2, 100));
  EXPECT_FALSE(menu->isVisible());
  QTest::mouseClick(chart, Qt::RightButton, {}, QPoint(5, 100));
  ASSERT_TRUE(menu->isVisible());
  QAction* choice = nullptr;
  for (QAction* a : menu->actions()) {
    if (a->text() == "-200..+200 mT") choice = a;
  }
  ASSERT_NE(choice, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choice).center());
  EXPECT_FALSE(menu->isVisible());
  EXPECT_EQ(record->ScaleMode(), 2);
  EXPECT_EQ(record->YMin(), -200);
  EXPECT_EQ(record->YMax(), 200);
}

}  // namespace
