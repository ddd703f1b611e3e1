#include "ui/value_label.h"

#include <gtest/gtest.h>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <memory>
#include <set>

#include "window_fixture.h"

namespace {

// A panel like the window's: a filled background, a large value label aligned right and top.
struct Panel {
  bool app = (EnsureQtApp(), true);
  QWidget widget;
  // textured: the same colour as an image, which the label draws with QPainter rather than
  // copying characters from tiles drawn once, as it does on a plain colour
  explicit Panel(bool textured = false) {
    widget.setAutoFillBackground(true);
    QPalette p = widget.palette();
    if (textured) {
      QImage texture(8, 8, QImage::Format_RGB32);
      texture.fill(QColor(0, 48, 0));
      p.setBrush(QPalette::Window, QBrush(texture));
    } else {
      p.setColor(QPalette::Window, QColor(0, 48, 0));
    }
    widget.setPalette(p);
    widget.resize(240, 60);
    widget.show();
  }
  std::unique_ptr<ValueLabel> Label(const QString& text, int stretch = 100) {
    auto label = std::make_unique<ValueLabel>(text, &widget);
    label->setGeometry(7, 10, 201, 39);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont font("Liberation Sans");
    font.setPixelSize(35);
    font.setBold(true);
    font.setItalic(true);
    font.setStretch(stretch);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor(160, 255, 160));
    label->setPalette(p);
    label->show();
    return label;
  }
};

QImage Shown(QWidget& widget) {
  return widget.grab().toImage();
}

std::size_t Colours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

// The label draws again only the characters that changed: after every change it must show what a
// new label shows of the same text, whatever moved, grew, shrank or stayed.
TEST(ValueLabelTest, ShowsAfterEveryChangeWhatANewLabelShows) {
  Panel panel;
  auto label = panel.Label("OFF LINE ");
  const QString texts[] = {
      "+119.5 mT ",          "+119.8 mT ",     "-119.8 mT ",  "+19.8 mT ", "\u0394+1116 G HIGH ",
      "\u0394+1117 G HIGH ", "\u0394+1117 G ", "\u0394-7 G ", "+1,5 mT ",  "",
      "NO RESP. ",           "two\nlines",     "+1,5 mT ",    "+1,5 mT ",  "+12345678901234567 mT"};
  for (const QString& text : texts) {
    label->setText(text);
    const QImage shown = Shown(*label);
    auto fresh = panel.Label(text);
    EXPECT_EQ(shown, Shown(*fresh)) << text.toStdString();
  }
}

// Characters copied from tiles are the pixels QPainter draws: the same texts, one after the other,
// on a plain background and on the same colour as a texture, which is drawn.
TEST(ValueLabelTest, CopiesThePixelsItWouldDraw) {
  Panel plain;
  Panel textured(true);
  const auto small = [](Panel& panel) {
    auto label = panel.Label("");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font("Liberation Sans");
    font.setPixelSize(13);
    font.setBold(true);
    label->setFont(font);
    return label;
  };
  auto big = plain.Label("");
  auto bigDrawn = textured.Label("");
  auto lines = small(plain);
  auto linesDrawn = small(textured);
  const QString texts[] = {"+119.5 mT ",
                           "-144.4 mT ",
                           "\u0394+1144 G HIGH ",
                           "\u0394-7 G ",
                           "",
                           "|B| 141.4 mT",
                           "|B| \u0394+114 G\n|B| max \u0394+183 G 00:00:01"};
  for (const QString& text : texts) {
    for (auto* pair : {&big, &lines}) {
      auto& label = *pair;
      auto& drawn = pair == &big ? bigDrawn : linesDrawn;
      label->setText(text);
      drawn->setText(text);
      EXPECT_EQ(Shown(*label), Shown(*drawn)) << text.toStdString();
    }
  }
}

// The same for texts of several lines in a small font, centred as the hold shows them.
TEST(ValueLabelTest, ShowsLinesAfterEveryChangeWhatANewLabelShows) {
  Panel panel;
  const auto small = [&](const QString& text) {
    auto label = panel.Label(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont font("Liberation Sans");
    font.setPixelSize(10);
    label->setFont(font);
    return label;
  };
  auto label = small("");
  const QString texts[] = {
      "X max ---, min ---\nY max ---, min ---",
      "X max +1,5 mT 10:00:00, min +1,5 mT 10:00:00\nY max ---, min ---",
      "X max +1,6 mT 10:00:01, min +1,5 mT 10:00:00\nY max -2 mT, min -2 mT",
      "X max +1,6 mT 10:00:01, min +1,5 mT 10:00:00\nY max -2 mT, min -3 mT\nZ",
      "X max +1,6 mT 10:00:01, min +1,5 mT 10:00:00",
      "\n\nX"};
  for (const QString& text : texts) {
    label->setText(text);
    const QImage shown = Shown(*label);
    EXPECT_EQ(shown, Shown(*small(text))) << text.toStdString();
  }
}

// What the label is drawn with changes as the panel's aids change it: its own background (an
// alarm), its font (narrowed to fit), its size.
TEST(ValueLabelTest, ChangesOfItsLookAreShownWhole) {
  Panel panel;
  auto label = panel.Label("+119.5 mT ");
  (void)Shown(*label);

  QPalette alarm = label->palette();
  alarm.setColor(QPalette::Window, QColor(128, 0, 0));
  label->setPalette(alarm);
  label->setAutoFillBackground(true);
  label->setText("+119.6 mT HIGH ");
  auto fresh = panel.Label("+119.6 mT HIGH ");
  fresh->setPalette(alarm);
  fresh->setAutoFillBackground(true);
  EXPECT_EQ(Shown(*label), Shown(*fresh));
  EXPECT_EQ(Shown(*label).pixelColor(1, 1), QColor(128, 0, 0));

  label->setAutoFillBackground(false);
  label->setText("+119.6 mT ");
  EXPECT_EQ(Shown(*label).pixelColor(1, 1), QColor(0, 48, 0));

  QFont narrow = label->font();
  narrow.setStretch(70);
  label->setFont(narrow);
  EXPECT_EQ(Shown(*label), Shown(*panel.Label("+119.6 mT ", 70)));

  label->resize(150, 39);
  auto small = panel.Label("+119.6 mT ", 70);
  small->resize(150, 39);
  EXPECT_EQ(Shown(*label), Shown(*small));
}

// Against a label that draws nothing, or the same whatever the text: a text is drawn in its colour
// and another text looks different.
TEST(ValueLabelTest, DrawsItsText) {
  Panel panel;
  auto label = panel.Label("");
  const QImage empty = Shown(*label);
  EXPECT_EQ(Colours(empty), 1U);
  label->setText("+1.5 mT ");
  const QImage one = Shown(*label);
  EXPECT_GT(Colours(one), 2U);
  bool textColour = false;
  for (int y = 0; y < one.height() && !textColour; ++y) {
    for (int x = 0; x < one.width() && !textColour; ++x) {
      textColour = one.pixelColor(x, y) == QColor(160, 255, 160);
    }
  }
  EXPECT_TRUE(textColour);
  label->setText("+1.6 mT ");
  EXPECT_NE(Shown(*label), one);
}

}  // namespace
