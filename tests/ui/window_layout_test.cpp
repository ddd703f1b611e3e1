#include <QDir>
#include <QStackedWidget>

#include "window_fixture.h"

namespace {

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
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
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
