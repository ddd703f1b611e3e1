#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_view.h"
#include "ui/panel_field_aids.h"
#include "ui/readable_palette.h"
#include "window_fixture.h"

namespace {

// Relative luminance and contrast ratio as accessibility guidelines define them.
double Luminance(QRgb c) {
  const auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text as drawn: its commonest colour is what lies behind the text, and the text
// is the colour that stands out most from it (the core of the glyphs; their smoothed edges lie
// between the two). Nothing when the area holds a single colour.
std::optional<double> TextContrast(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  const QRect inside = area & image.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
  }
  if (counts.size() < 2) return std::nullopt;
  QRgb background = counts.begin()->first;
  for (const auto& [colour, n] : counts) {
    if (n > counts[background]) background = colour;
  }
  double best = 1;
  for (const auto& entry : counts) best = std::max(best, Contrast(entry.first, background));
  return best;
}

// A dark palette as desktops set one: light text on dark grey.
QPalette DarkPalette() {
  QPalette p;
  const QColor window(53, 53, 53), base(35, 35, 35), text(230, 230, 230);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(42, 130, 218));
  p.setColor(QPalette::HighlightedText, Qt::black);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  return p;
}

class WindowContrastTest : public WindowTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    light_ = QApplication::palette();
    if (GetParam()) QApplication::setPalette(DarkPalette());
  }
  void TearDown() override {
    WindowTest::TearDown();
    QApplication::setPalette(light_);
  }

  QPalette light_;

  // Every text that the shown page of the window draws, by the name of its control, with the
  // contrast measured on the window's pixels; texts below 4.5:1 are reported.
  void ExpectReadable(const char* state) {
    SCOPED_TRACE(state);
    window->show();
    QApplication::processEvents();
    // Drawn at three device pixels per pixel, so that the strokes of small glyphs have cores of
    // the text's own colour rather than only smoothed edges.
    constexpr int Scale = 3;
    QImage image(window->size() * Scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(Scale);
    window->render(&image);
    if (std::string(state) == "recording") {
      const QDir folder(UI_SCREENSHOT_DIR);
      EXPECT_TRUE(folder.mkpath("."));
      EXPECT_TRUE(window->grab().save(
          folder.filePath(GetParam() ? "window_dark_palette.png" : "window_light_palette.png")));
    }
    int measured = 0;
    const auto check = [&](const QWidget* w, QRect area, const QString& what) {
      area.translate(w->mapTo(window.get(), QPoint(0, 0)));
      const QRect device(area.topLeft() * Scale, area.size() * Scale);
      const std::optional<double> contrast = TextContrast(image, device);
      if (!contrast) return;
      ++measured;
      EXPECT_GE(*contrast, 4.5) << what.toStdString() << " (" << w->objectName().toStdString()
                                << ") at " << area.x() << "," << area.y();
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(window.get()) || !w->isEnabled()) continue;
      if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (!label->text().trimmed().isEmpty()) check(w, w->rect(), label->text());
      } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // The face of the button, inside its frame.
        if (!button->text().isEmpty()) check(w, w->rect().adjusted(3, 3, -3, -3), button->text());
      } else if (const auto* table = qobject_cast<const QTableWidget*>(w)) {
        for (int row = 0; row < table->rowCount(); ++row) {
          for (int column = 0; column < table->columnCount(); ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            if (item == nullptr || item->text().isEmpty()) continue;
            check(table->viewport(), table->visualItemRect(item), item->text());
          }
        }
      } else if (const auto* header = qobject_cast<const QHeaderView*>(w)) {
        for (int i = 0; i < header->count(); ++i) {
          const int at = header->sectionViewportPosition(i);
          const QRect section = header->orientation() == Qt::Horizontal
                                    ? QRect(at, 0, header->sectionSize(i), header->height())
                                    : QRect(0, at, header->width(), header->sectionSize(i));
          check(header->viewport(), section.adjusted(2, 2, -2, -2), "header " + QString::number(i));
        }
      } else if (auto* chart = qobject_cast<ChartView*>(w)) {
        // The value labels, left of the plot's ticks, and the time labels below them.
        const ChartGeometry& g = chart->Geometry();
        const QRect plot(g.PlotLeft, g.PlotTop, g.PlotWidth, g.PlotHeight);
        check(w, QRect(0, 0, plot.left() - 6, chart->height()), "chart value labels");
        check(w, QRect(plot.left(), plot.bottom() + 6, plot.width(), chart->height()),
              "chart time labels");
      }
    }
    EXPECT_GT(measured, 10);
  }
};

TEST_P(WindowContrastTest, EveryTextIsReadable) {
  Open(3);
  Connect();
  Pass(8);
  ExpectReadable("live, not recording");
  New()->click();
  Button("recbutton")->click();
  Pass(8);
  ExpectReadable("recording");
  // The panel's aids: zeroed (REL), max/min hold shown, and X above and Y below their limits.
  window->FieldAids().Zero();
  window->FieldAids().SetHoldShown(true);
  WhenShown<QDialog>([](QDialog* dialog) {
    auto* edit = dialog->findChild<QLineEdit*>("limitsText");
    edit->setText("x=..-1000,y=1000..");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  window->FieldAids().EditLimits();
  Pass(2);
  ASSERT_TRUE(Text("ox").contains("HIGH") && Text("oy").contains("LOW"))
      << Text("ox").toStdString() << " " << Text("oy").toStdString();
  ExpectReadable("zeroed, hold shown, outside the limits");
  Find<QStackedWidget>("Notebook1")->setCurrentIndex(1);
  Button("BitBtn1")->click();
  ExpectReadable("manual table");
}

// Backgrounds that fall short move away from their text; those that stand out stay as set.
TEST(ReadablePalette, MovesOnlyTheBackgroundsThatFallShort) {
  QPalette palette;
  const struct {
    QPalette::ColorRole text, background;
    QColor textColour, backgroundColour;
    double enough;
  } cases[] = {
      {QPalette::HighlightedText, QPalette::Highlight, Qt::white, QColor(61, 174, 233), 6},
      {QPalette::WindowText, QPalette::Window, QColor(30, 30, 30), QColor(90, 90, 90), 4.5},
      {QPalette::Text, QPalette::Base, Qt::black, Qt::white, 4.5},
      {QPalette::ButtonText, QPalette::Button, QColor(230, 230, 230), QColor(200, 0, 0), 4.5},
  };
  for (const auto& c : cases) {
    palette.setColor(c.text, c.textColour);
    palette.setColor(c.background, c.backgroundColour);
  }
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
  palette.setColor(QPalette::Disabled, QPalette::Window, QColor(110, 110, 110));
  const QPalette readable = ReadablePalette(palette);
  for (const auto& c : cases) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      SCOPED_TRACE(testing::Message() << c.background << " in group " << group);
      const QColor moved = readable.color(group, c.background);
      EXPECT_EQ(readable.color(group, c.text), c.textColour);
      EXPECT_GE(ContrastRatio(c.textColour, moved), c.enough);
      // As little as it takes: one step less would not do.
      if (moved != c.backgroundColour) {
        EXPECT_LT(ContrastRatio(c.textColour, Luminance(moved.rgb()) < Luminance(c.textColour.rgb())
                                                  ? moved.lighter(104)
                                                  : moved.darker(104)),
                  c.enough);
      }
    }
  }
  EXPECT_EQ(readable.color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(readable.color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(readable.color(QPalette::Disabled, QPalette::Window), QColor(110, 110, 110));
}

// A coloured text keeps its colour where it stands out, and is moved away from the background
// where it does not.
TEST(ReadablePalette, TextIsMovedAwayFromABackgroundItDoesNotStandOutFrom) {
  const QColor red(200, 0, 0);
  EXPECT_EQ(TextReadableOn(red, QColor(240, 240, 240)), red);
  for (const QColor& background : {QColor(53, 53, 53), QColor(150, 150, 150), QColor(0, 0, 0)}) {
    const QColor moved = TextReadableOn(red, background);
    EXPECT_GE(ContrastRatio(moved, background), 4.5) << background.name().toStdString();
    EXPECT_GE(moved.red(), moved.green()) << "still a red";
  }
}

// A desktop that changes its palette while the window is open: the window follows, readable.
TEST_F(WindowTest, TheWindowFollowsAPaletteChangedWhileItIsOpen) {
  const QPalette light = QApplication::palette();
  Open(1);
  window->show();
  QPalette glaring = DarkPalette();
  glaring.setColor(QPalette::Highlight, QColor(120, 170, 255));
  QApplication::setPalette(glaring);
  QApplication::processEvents();
  const QPalette now = window->palette();
  EXPECT_EQ(now.color(QPalette::Window), glaring.color(QPalette::Window));
  EXPECT_EQ(now.color(QPalette::WindowText), glaring.color(QPalette::WindowText));
  EXPECT_GE(ContrastRatio(now.color(QPalette::HighlightedText), now.color(QPalette::Highlight)), 6);
  QApplication::setPalette(light);
  QApplication::processEvents();
  EXPECT_EQ(window->palette().color(QPalette::Window), light.color(QPalette::Window));
}

INSTANTIATE_TEST_SUITE_P(Palettes, WindowContrastTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& palette) {
                           return palette.param ? "Dark" : "Light";
                         });

}  // namespace
