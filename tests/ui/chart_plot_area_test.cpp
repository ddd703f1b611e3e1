#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QXmlStreamReader>
#include <set>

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
  // Clicks an entry of the plot area's menu, opened by a right click in the plot.
  void Choose(const char* entry) {
    RightClick(InPlot());
    QAction* action = PlotMenu()->findChild<QAction*>(entry);
    ASSERT_NE(action, nullptr) << entry;
    QTest::mouseClick(PlotMenu(), Qt::LeftButton, {}, PlotMenu()->actionGeometry(action).center());
  }
  // The plot area's x for a time in seconds of the view 9.5 .. 19.5 s.
  int XAt(double seconds) {
    const ChartGeometry& g = Chart()->Geometry();
    return g.PlotLeft + static_cast<int>((seconds - 9.5) / 10 * g.PlotWidth);
  }
};

// As the fixture's decimal-comma locale writes it, every value below 20 mT, so at the meter's
// 0.01 mT and one digit more; rms of z = sqrt(40) = 6.3245...
const char* const ExpectedTable =
    "Channel\tCount\tMin [mT]\tTime of min\tMax [mT]\tTime of max\tMean [mT]\t"
    "Std. dev. [mT]\tRMS [mT]\tPeak to peak [mT]\tLeft out\n"
    "X\t10\t1,000\t00:00:10.000\t7,000\t00:00:11.000\t4,000\t3,000\t5,000\t6,000\t0\n"
    "Y\t10\t4,000\t00:00:10.000\t4,000\t00:00:10.000\t4,000\t0,000\t4,000\t0,000\t0\n"
    "Z\t10\t4,000\t00:00:11.000\t8,000\t00:00:10.000\t6,000\t2,000\t6,325\t4,000\t0\n"
    "|B|\t10\t9,000\t00:00:10.000\t9,000\t00:00:10.000\t9,000\t0,000\t9,000\t0,000\t0\n";

TEST_F(StatisticsTest, RightClickInThePlotShowsTheViewsStatisticsAndCopiesThem) {
  OpenWithStoredRecord();
  QGuiApplication::clipboard()->clear();
  // A desktop's usual text size, 12 points at 96 dpi, for the dialog.
  const QFont appFont = QApplication::font();
  QFont desktopFont = appFont;
  desktopFont.setPixelSize(16);
  QApplication::setFont(desktopFont);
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
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Min\n[mT]");
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), "Time of\nmin");
    EXPECT_EQ(table->horizontalHeaderItem(8)->text(), "RMS\n[mT]");
    EXPECT_EQ(table->item(2, 0)->text(), "Z");
    EXPECT_EQ(table->item(2, 8)->text(), "6,325");
    EXPECT_EQ(table->item(3, 4)->text(), "9,000");
    // Every column fits a screen 1024 pixels wide, window frame included, without scrolling;
    // on this smaller screen the table scrolls and Copy and Close stay on it.
    int columns = 0;
    for (int c = 0; c < table->columnCount(); ++c) columns += table->columnWidth(c);
    const QMargins margins = dialog->layout()->contentsMargins();
    EXPECT_LE(columns + 2 * table->frameWidth() + margins.left() + margins.right() + 16, 1024)
        << columns;
    const QRect screen = dialog->screen()->availableGeometry();
    const QPushButton* buttons[] = {
        dialog->findChild<QPushButton*>("copy"),
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)};
    for (const QPushButton* button : buttons) {
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
          << button->text().toStdString();
    }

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
  QApplication::setFont(appFont);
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

TEST_F(StatisticsTest, ValueTipShowsTheNearestSampleAndKeepsOutOfTheWay) {
  OpenWithStoredRecord();
  const int y = InPlot().y();
  QTest::mouseMove(Chart(), {XAt(10.2), y});
  ASSERT_TRUE(QToolTip::isVisible());
  // The fixture's locale has the decimal comma.
  // On white with black text, whatever the theme's tooltip colours.
  EXPECT_EQ(QToolTip::text().toStdString(),
            "<table bgcolor=\"#ffffff\" cellpadding=\"3\"><tr><td><font color=\"#000000\">"
            "00:00:10.000&nbsp;&nbsp;(2023-03-15 12:00:10.000)"
            "<br><span style=\"color:#008000\">X: 1,00 mT</span>"
            "<br><span style=\"color:#ff0000\">Y: 4,00 mT</span>"
            "<br><span style=\"color:#0000ff\">Z: 8,00 mT</span>"
            "<br>|B|: 9,00 mT</font></td></tr></table>");

  // It follows the mouse: one second later is the other reading.
  QTest::mouseMove(Chart(), {XAt(17.2), y});
  EXPECT_TRUE(QToolTip::text().contains("00:00:17.000"));
  EXPECT_TRUE(QToolTip::text().contains("X: 7,00 mT"));
  const QDir folder(UI_SCREENSHOT_DIR);
  EXPECT_TRUE(folder.mkpath("."));
  QWidget* tip = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  }
  ASSERT_NE(tip, nullptr);
  // The window with the tip where the screen shows it.
  QImage shot = window->grab().toImage();
  {
    QPainter p(&shot);
    p.drawPixmap(tip->pos() - window->mapToGlobal(QPoint(0, 0)), tip->grab());
  }
  EXPECT_TRUE(shot.save(folder.filePath("value_tip.png")));

  // A drag for a zoom selection hides it and does not bring it back while the button is held.
  QTest::mousePress(Chart(), Qt::LeftButton, {}, {XAt(12), y});
  QTest::mouseMove(Chart(), {XAt(14), y});
  QTest::mouseMove(Chart(), {XAt(16), y});
  EXPECT_FALSE(QToolTip::isVisible());
  QTest::mouseRelease(Chart(), Qt::LeftButton, {}, {XAt(16), y});
  // The zoom took the selection (widened to the shortest zoom window, which is longer).
  const tdatarec* rec = window->SelectedRecord();
  EXPECT_LE(rec->ViewStart() * 86400, 12);
  EXPECT_GE(rec->ViewEnd() * 86400, 16);
  EXPECT_NE(rec->ViewEnd() * 86400, 19.5);

  // Over the value labels and after leaving the chart, nothing shows.
  QTest::mouseMove(Chart(), InPlot());
  ASSERT_TRUE(QToolTip::isVisible());
  QTest::mouseMove(Chart(), {Chart()->Geometry().PlotLeft / 2, y});
  QTRY_VERIFY(!QToolTip::isVisible());
  QTest::mouseMove(Chart(), InPlot());
  ASSERT_TRUE(QToolTip::isVisible());
  QTest::mouseMove(window.get(), Chart()->mapTo(window.get(), QPoint(0, -30)));
  QTRY_VERIFY(!QToolTip::isVisible());

  // Nothing for an empty record or no record at all.
  tdatarec::CreateEmpty(3, 0, 20, 0)->SaveToFile(Path("empty.ivx"));
  window->LoadRecordFile(Path("empty.ivx"));
  QTest::mouseMove(Chart(), InPlot());
  EXPECT_FALSE(QToolTip::isVisible());
  while (window->SelectedRecord() != nullptr) Button("removebutton")->click();
  QTest::mouseMove(Chart(), InPlot() + QPoint(5, 0));
  EXPECT_FALSE(QToolTip::isVisible());
}

// The colours that an SVG's strokes are drawn in.
std::set<std::string> StrokeColours(const QByteArray& svg) {
  std::set<std::string> colours;
  QXmlStreamReader xml(svg);
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement) {
      const auto stroke = xml.attributes().value("stroke");
      if (!stroke.isEmpty()) colours.insert(stroke.toString().toStdString());
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return colours;
}

TEST_F(StatisticsTest, SaveChartImageWritesTheChosenKindAndCopyPutsAPng) {
  OpenWithStoredRecord();
  // The first filter is PNG; the name gets its extension.
  prompts.ChooseSave(UserPrompts::FileChoice{Path("chart"), 1});
  Choose("saveimage1");
  ASSERT_TRUE(prompts.ScriptUsedUp());
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].dialog.title, "Save chart image");
  ASSERT_EQ(asked[0].dialog.filters.size(), 2u);
  EXPECT_EQ(asked[0].dialog.filters[0].description, "PNG image (*.png)");
  EXPECT_EQ(asked[0].dialog.filters[1].description, "SVG image (*.svg)");
  EXPECT_EQ(asked[0].dialog.fileName, window->Records().Text(0));
  QImage png(QString::fromStdString(Path("chart.png")), "PNG");
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.width(), 2 * 638);
  EXPECT_TRUE(png.save(QDir(UI_SCREENSHOT_DIR).filePath("saved_chart_image.png")));

  prompts.ChooseSave(UserPrompts::FileChoice{Path("chart"), 2});
  Choose("saveimage1");
  QFile svg(QString::fromStdString(Path("chart.svg")));
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const std::set<std::string> colours = StrokeColours(svg.readAll());
  for (const char* colour : {"#008000", "#ff0000", "#0000ff"}) {
    EXPECT_EQ(colours.count(colour), 1u) << colour;
  }

  // A typed extension of an image kind decides the kind; the filter only fills in a missing one.
  const QByteArray pngHead("\x89PNG"), svgHead("<?xml");
  const struct {
    const char* typed;
    int filter;
    QByteArray head;
  } typed[] = {{"typed.svg", 1, svgHead},
               {"typed.png", 2, pngHead},
               {"upper.SVG", 1, svgHead},
               {"other.jpg", 2, svgHead}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t.typed);
    prompts.ChooseSave(UserPrompts::FileChoice{Path(t.typed), t.filter});
    Choose("saveimage1");
    QFile file(QString::fromStdString(Path(t.typed)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(t.head.size()).startsWith(t.head));
  }
  prompts.Take();

  // A folder that is not there: the user is told and nothing is left behind.
  prompts.ChooseSave(UserPrompts::FileChoice{Path("missing/chart.png"), 1});
  prompts.ExpectError();
  Choose("saveimage1");
  ASSERT_TRUE(prompts.ScriptUsedUp());
  const auto error = prompts.Take();
  ASSERT_EQ(error.size(), 2u);
  EXPECT_EQ(error[1].text.rfind("Cannot save " + Path("missing/chart.png") + ": ", 0), 0u)
      << error[1].text;

  QGuiApplication::clipboard()->clear();
  Choose("copyimage1");
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->data("image/png").startsWith("\x89PNG\r\n\x1a\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), png.size());
}

}  // namespace
