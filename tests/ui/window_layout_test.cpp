#include <QDir>
#include <QPointer>
#include <QStackedWidget>
#include <utility>
#include <vector>

#include "ui/window_anchors.h"
#include "window_fixture.h"

namespace {

TEST(WindowAnchors, ControlsFollowTheEdgesTheyHangOn) {
  const QRect design(10, 20, 100, 50);
  const struct {
    unsigned anchors;
    QSize growth;
    QRect expected;
  } cases[] = {
      {AnchorLeft | AnchorTop, {30, 40}, {10, 20, 100, 50}},
      {AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, {30, 40}, {10, 20, 130, 90}},
      {AnchorTop | AnchorRight, {30, 40}, {40, 20, 100, 50}},
      {AnchorLeft | AnchorBottom, {30, 40}, {10, 60, 100, 50}},
      {AnchorRight | AnchorBottom, {30, 40}, {40, 60, 100, 50}},
      {AnchorLeft | AnchorRight | AnchorBottom, {30, 40}, {10, 60, 130, 50}},
      {AnchorRight | AnchorBottom, {-5, -8}, {5, 12, 100, 50}},
      {AnchorLeft | AnchorTop | AnchorRight | AnchorBottom, {-150, -10}, {10, 20, 0, 40}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnchoredGeometry(design, c.anchors, c.growth), c.expected)
        << c.anchors << " grown by " << c.growth.width() << " x " << c.growth.height();
  }
}

TEST(WindowAnchors, WindowIsCentredAndKeptInsideTheScreen) {
  const QSize window(703, 485);
  const struct {
    QRect available;
    QSize size;
    QRect expected;
  } cases[] = {
      {{0, 0, 1024, 768}, window, {160, 141, 703, 485}},
      {{0, 0, 1920, 1080}, window, {608, 297, 703, 485}},
      {{0, 24, 1024, 744}, window, {160, 153, 703, 485}},      // below a panel
      {{1920, 0, 1280, 1024}, window, {2208, 269, 703, 485}},  // a second screen at the right
      {{0, 0, 640, 400}, window, {0, 0, 640, 400}},            // larger than the screen both ways
      {{100, 50, 640, 480}, window, {100, 50, 640, 480}},
      {{0, 0, 600, 800}, window, {0, 157, 600, 485}},  // only too wide
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceOnScreen(c.size, c.available), c.expected)
        << c.available.x() << "," << c.available.y() << " " << c.available.width() << " x "
        << c.available.height();
  }
}

// Controls with a fixed place, in their parent's coordinates (pages are filled by a panel at 0, 0).
TEST_F(WindowTest, ControlsStayAtTheirPlaces) {
  const struct {
    const char* name;
    QRect bounds;
  } fixed[] = {
      {"Label3", {252, 32, 199, 20}},       {"Panel4", {13, 56, 676, 89}},
      {"Panel1", {232, 8, 217, 73}},        {"ox", {7, 10, 201, 39}},
      {"oy", {221, 10, 201, 39}},           {"oz", {431, 10, 201, 39}},
      {"Notebook1", {13, 144, 676, 321}},   {"flist", {344, 12, 313, 21}},
      {"Panel2", {17, 40, 640, 201}},       {"PaintBox2", {1, 1, 638, 199}},
      {"BitBtn2", {24, 248, 30, 25}},       {"BitBtn3", {56, 248, 30, 25}},
      {"BitBtn4", {88, 248, 30, 25}},       {"BitBtn5", {120, 248, 30, 25}},
      {"BitBtn6", {152, 248, 30, 25}},      {"BitBtn7", {184, 248, 30, 25}},
      {"SpeedButton1", {240, 248, 33, 25}}, {"recbutton", {24, 280, 73, 25}},
      {"newbutton", {112, 280, 57, 25}},    {"clrbutton", {176, 280, 75, 25}},
      {"savebutton", {256, 280, 75, 25}},   {"BitBtn10", {376, 280, 75, 25}},
      {"removebutton", {456, 280, 75, 25}}, {"BitBtn13", {576, 280, 75, 25}},
      {"manual", {16, 16, 521, 289}},       {"BitBtn1", {576, 24, 75, 25}},
      {"BitBtn8", {576, 64, 75, 25}},       {"BitBtn9", {576, 104, 75, 25}},
      {"BitBtn11", {576, 152, 75, 25}},     {"BitBtn12", {576, 280, 75, 25}},
  };
  // Labels that size themselves to their text: only their top-left corner is fixed.
  const struct {
    const char* name;
    QPoint at;
  } autoSized[] = {{"Label1", {16, 16}}, {"serial", {112, 16}}, {"range", {8, 56}},
                   {"rec", {96, 56}},    {"bat", {136, 57}},    {"dc", {192, 56}},
                   {"Label8", {16, 12}}};

  Open(3, false);
  EXPECT_EQ(window->size(), QSize(703, 485));
  for (const auto& c : fixed) EXPECT_EQ(Find(c.name)->geometry(), c.bounds) << c.name;
  for (const auto& c : autoSized) EXPECT_EQ(Find(c.name)->pos(), c.at) << c.name;
  EXPECT_EQ(Find("Panel4")->parentWidget(), window.get());
  EXPECT_EQ(Find("Panel1")->parentWidget(), Find("Panel4"));
  EXPECT_EQ(Find("ox")->parentWidget(), Find("Panel1"));

  // Texts and fonts that the layout fixes.
  EXPECT_EQ(Button("BitBtn2")->text(), "|<");
  EXPECT_EQ(Button("SpeedButton1")->text(), "|<-->|");
  EXPECT_EQ(Button("BitBtn1")->text(), "&Add (+)");  // the mnemonic only underlines its letter
  EXPECT_TRUE(Button("recbutton")->font().bold());
  EXPECT_FALSE(Button("BitBtn13")->font().bold());
  const QFont big = Find("ox")->font();
  EXPECT_EQ(big.pixelSize(), 35);
  EXPECT_TRUE(big.bold() && big.italic());
  EXPECT_EQ(Find("Label3")->font().pixelSize(), 17);
  EXPECT_EQ(Find("range")->font().pixelSize(), 13);
  EXPECT_EQ(window->font().pixelSize(), 11);
}

// The window grows from its default size: the chart and the manual table take the room, the
// controls below the chart move down with the bottom edge, those at the right move with it, the
// status panel and the titles stay. Back at the default size every control is where it was.
TEST_F(WindowTest, GrowingGivesTheRoomToTheChartAndTheTable) {
  Open(3, false);
  window->show();
  QApplication::processEvents();
  EXPECT_EQ(window->minimumSize(), QSize(703, 485));
  EXPECT_GE(window->maximumSize().width(), 1920);
  EXPECT_GE(window->maximumSize().height(), 1080);
  // Both pages as pictures (which lays out the hidden one), and every control of ours: Qt's own
  // parts of a control follow it when it is next laid out.
  auto* notebook = Find<QStackedWidget>("Notebook1");
  const auto pictures = [&] {
    std::vector<QImage> both;
    for (const int page : {1, 0}) {
      notebook->setCurrentIndex(page);
      QApplication::processEvents();
      both.push_back(window->grab().toImage());
    }
    return both;
  };
  const std::vector<QImage> atDefault = pictures();
  std::vector<std::pair<QPointer<QWidget>, QRect>> before;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) {
      before.emplace_back(w, w->geometry());
    }
  }

  window->resize(1003, 685);  // 300 wider, 200 higher
  QApplication::processEvents();
  ASSERT_EQ(window->size(), QSize(1003, 685));
  const struct {
    const char* name;
    QRect bounds;
  } grown[] = {
      {"Notebook1", {13, 144, 976, 521}}, {"Panel3", {0, 0, 976, 521}},
      {"Panel2", {17, 40, 940, 401}},     {"PaintBox2", {1, 1, 938, 399}},
      {"flist", {644, 12, 313, 21}},      {"BitBtn2", {24, 448, 30, 25}},
      {"BitBtn7", {184, 448, 30, 25}},    {"SpeedButton1", {240, 448, 33, 25}},
      {"recbutton", {24, 480, 73, 25}},   {"removebutton", {456, 480, 75, 25}},
      {"BitBtn13", {876, 480, 75, 25}},   {"Panel5", {0, 0, 976, 521}},
      {"manual", {16, 16, 821, 489}},     {"BitBtn1", {876, 24, 75, 25}},
      {"BitBtn11", {876, 152, 75, 25}},   {"BitBtn12", {876, 480, 75, 25}},
      {"Panel4", {13, 56, 676, 89}},      {"Panel1", {232, 8, 217, 73}},
      {"Label3", {252, 32, 199, 20}},
  };
  for (const auto& c : grown) EXPECT_EQ(Find(c.name)->geometry(), c.bounds) << c.name;
  // 938 - 46 - 23 = 869 columns, 868 of them in steps of 28: a fixed window of 217 s. Rows:
  // 399 - 2 * 12 - 18 = 357, 356 in steps of 4.
  EXPECT_EQ(window->Chart()->Geometry().PlotWidth, 868);
  EXPECT_EQ(window->Chart()->Geometry().PlotHeight, 356);

  // Smaller than the default size is refused.
  window->resize(600, 400);
  QApplication::processEvents();
  EXPECT_EQ(window->size(), QSize(703, 485));
  for (const auto& [w, bounds] : before) {
    ASSERT_TRUE(w);
    EXPECT_EQ(w->geometry(), bounds) << w->objectName().toStdString();
  }
  EXPECT_GT(before.size(), 40u);
  EXPECT_TRUE(pictures() == atDefault);
  EXPECT_EQ(window->Chart()->Geometry().PlotWidth, 560);
}

// Renders every page offline and online to PNG files for a look by eye.
TEST_F(WindowTest, Screenshots) {
  const QString folder = UI_SCREENSHOT_DIR;
  ASSERT_TRUE(QDir().mkpath(folder));
  Open(3, false);
  auto* notebook = Find<QStackedWidget>("Notebook1");
  window->show();
  const auto shoot = [&](const char* name) {
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    EXPECT_EQ(image.size(), QSize(703, 485));
    EXPECT_TRUE(image.save(folder + "/" + name + ".png")) << name;
  };
  shoot("offline_auto");
  notebook->setCurrentIndex(1);
  shoot("offline_manual");

  Unplug(false);
  Connect();
  New()->click();
  Button("recbutton")->click();
  Pass(12);
  Button("BitBtn1")->click();
  Button("BitBtn1")->click();
  shoot("online3_manual");
  notebook->setCurrentIndex(0);
  shoot("online3_auto");
}

}  // namespace
