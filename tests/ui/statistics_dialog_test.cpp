#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "chart/chart_view.h"
#include "records/datarec.h"
#include "ui/statistics_dialog.h"
#include "window_fixture.h"

namespace {

class StatisticsTest : public WindowTest {
 protected:
  // A stored three-axis record, one sample a second, shown fitted from 9.5 to 19.5 seconds: the
  // samples at 10 .. 19 seconds are in view, (1, 4, 8) and (7, 4, 4) by turns, whose magnitude
  // is 9 throughout.
  void OpenWithStoredRecord() {
    Open(3, false);
    auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
    for (int i = 0; i <= 30; ++i) {
      const bool even = i % 2 == 0;
      record->AddSample(TSample{45000.5 + i / 86400.0, {even ? 1.0 : 7.0, 4, even ? 8.0 : 4.0}});
    }
    record->SetFixedTimeScale(false);
    record->SetViewStart(9.5 / 86400);
    record->SetViewEnd(19.5 / 86400);
    record->SaveToFile(Path("view.ivx"));
    window->LoadRecordFile(Path("view.ivx"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  ChartView* Chart() const { return window->Chart(); }
  QMenu* PlotMenu() const { return Chart()->findChild<QMenu*>("PlotMenu"); }
  // A point well inside the plot area.
  QPoint InPlot() {
    const ChartGeometry& g = Chart()->Geometry();
    return {g.PlotLeft + g.PlotWidth / 2, g.PlotTop + g.PlotHeight / 2};
  }
  void RightClick(const QPoint& at) { QTest::mouseClick(Chart(), Qt::RightButton, {}, at); }
};

const char* const ExpectedTable =
    "channel\tcount\tmin\tmin_time\tmax\tmax_time\tmean\tstd\trms\tpeak_to_peak\tleft_out\n"
    "x\t10\t1\t00:00:10.000\t7\t00:00:11.000\t4\t3\t5\t6\t0\n"
    "y\t10\t4\t00:00:10.000\t4\t00:00:10.000\t4\t0\t4\t0\t0\n"
    "z\t10\t4\t00:00:11.000\t8\t00:00:10.000\t6\t2\t6.324555320336759\t4\t0\n"
    "magnitude\t10\t9\t00:00:10.000\t9\t00:00:10.000\t9\t0\t9\t0\t0\n";

TEST_F(StatisticsTest, RightClickInThePlotShowsTheViewsStatisticsAndCopiesThem) {
  OpenWithStoredRecord();
  QGuiApplication::clipboard()->clear();
  RightClick(InPlot());
  QMenu* menu = PlotMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_FALSE(Chart()->PopupMenu1()->isVisible());
  QAction* statistics = menu->findChild<QAction*>("statistics1");
  ASSERT_NE(statistics, nullptr);
  EXPECT_EQ(statistics->text(), QString::fromUtf8("Statistics of the view\u2026"));

  // The dialog is modal: it is looked at, copied from, photographed and closed from the event
  // loop that runs it, as soon as it is there.
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<StatisticsDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll.stop();
    seen = true;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->findChild<QLabel*>("span")->text(), "View 00:00:09.500 .. 00:00:19.500");
    auto* table = dialog->findChild<QTableWidget*>("table");
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->horizontalHeaderItem(8)->text(), "rms");
    EXPECT_EQ(table->item(2, 0)->text(), "z");
    EXPECT_EQ(table->item(2, 8)->text(), "6.324555320336759");
    EXPECT_EQ(table->item(3, 4)->text(), "9");

    QTest::mouseClick(dialog->findChild<QPushButton*>("copy"), Qt::LeftButton);
    const QDir folder(UI_SCREENSHOT_DIR);
    EXPECT_TRUE(folder.mkpath("."));
    EXPECT_TRUE(dialog->grab().save(folder.filePath("statistics_dialog.png")));
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  poll.start(10);
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(statistics).center());
  poll.stop();
  EXPECT_TRUE(seen);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), ExpectedTable);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(StatisticsTest, ValueLabelsKeepTheYScaleMenuAndNoRecordGivesNoMenu) {
  OpenWithStoredRecord();
  const ChartGeometry& g = Chart()->Geometry();
  RightClick({g.PlotLeft / 2, g.PlotTop + 10});
  EXPECT_TRUE(Chart()->PopupMenu1()->isVisible());
  EXPECT_FALSE(PlotMenu()->isVisible());
  Chart()->PopupMenu1()->hide();

  // Below the plot, among the time labels: neither menu.
  RightClick({g.PlotLeft + 10, g.PlotTop + g.PlotHeight + 8});
  EXPECT_FALSE(PlotMenu()->isVisible());

  // With a zoom selection open the plot's menu stays shut, so the drag is not disturbed.
  QTest::mousePress(Chart(), Qt::LeftButton, {}, InPlot());
  RightClick(InPlot() + QPoint(20, 0));
  EXPECT_FALSE(PlotMenu()->isVisible());
  EXPECT_NE(Chart()->SelStartX(), -1);
  QTest::mouseRelease(Chart(), Qt::LeftButton, {}, InPlot());

  Button("removebutton")->click();
  ASSERT_EQ(window->SelectedRecord(), nullptr);
  RightClick(InPlot());
  EXPECT_FALSE(PlotMenu()->isVisible());
}

}  // namespace
