// The window on a real X display (Xvfb) under a window manager (openbox): placed on screens
// larger and smaller than its default size, and maximised, as the program shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/window_main.h"
#include "records/datarec.h"
#include "ui/main_window.h"
#include "ui/window_settings.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "ui_x11_screen_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

template <class Done>
bool ServeFor(int ms, Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  return done();
}

class WindowOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ASSERT_TRUE(state.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    // Settings of this run only: what an earlier run remembered would change where it opens.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(state.filePath("config")));
    ConfigureApplication();
    CommandLine commandLine;
    commandLine.simulateAxes = 3;
    program = std::make_unique<WindowProgram>(commandLine);
  }

  TForm1& Window() { return program->Window(); }

  // A measurement of ten minutes loaded as the user would, and the simulated meter online.
  void LoadMeasurement() {
    auto rec = tdatarec::CreateEmpty(3, 0, 20, 0);
    for (double t = 0; t <= 600; t += 0.35) {
      rec->AddSample(
          TSample{t / 86400,
                  {12 + 6 * std::sin(t / 9) + 0.3 * std::sin(t * 7), -3 + 4 * std::cos(t / 13),
                   2 * std::sin(t / 4) - 8 + (static_cast<int>(t) % 60 < 3 ? 6 : 0)}});
    }
    const std::string file = state.filePath("field scan.ivx").toStdString();
    rec->SaveToFile(file);
    ASSERT_FALSE(Window().LoadRecordFile(file).has_value());
    auto* newButton = Window().findChild<QPushButton*>("newbutton");
    EXPECT_TRUE(ServeFor(10000, [&] { return newButton->isEnabled(); }));
  }

  // Shows the window and waits until the window manager has framed it and it holds still.
  void ShowAndSettle(bool maximised) {
    if (maximised) {
      Window().showMaximized();
    } else {
      Window().show();
    }
    // A window manager on a loaded machine may take seconds.
    ASSERT_TRUE(ServeFor(15000, [&] {
      return Window().isVisible() && Window().frameGeometry() != Window().geometry() &&
             (!maximised || Window().width() > 703);
    }));
    QRect last;
    ServeFor(3000, [&] {
      const QRect now = Window().frameGeometry();
      const bool still = now == last;
      last = now;
      QThread::msleep(100);
      return still;
    });
  }

  QImage Screenshot() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen
        ->grabWindow(0, Window().frameGeometry().x(), Window().frameGeometry().y(),
                     Window().frameGeometry().width(), Window().frameGeometry().height())
        .toImage();
  }

  void Save(const QImage& image, const char* name) {
    const QString folder = UI_SCREENSHOT_DIR;
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(image.save(folder + "/" + name)) << name;
  }

  QApplication& app = App();
  QTemporaryDir state;
  std::unique_ptr<WindowProgram> program;
};

// Run on a 1920 x 1080 screen: the default size in the middle, and maximised the chart takes the
// room while the buttons stay below it and at the right edge.
TEST_F(WindowOnScreen, DefaultSizeAndMaximised) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available.size(), QSize(1920, 1080));
  LoadMeasurement();
  ShowAndSettle(false);
  EXPECT_EQ(Window().size(), QSize(703, 485));
  EXPECT_TRUE(available.contains(Window().frameGeometry()));
  Save(Screenshot(), "window_default.png");

  // Maximised while shown, as the title bar's button does: a window hidden and shown again at once
  // may reach a busy window manager before its unmapping did, and stay at its size.
  ShowAndSettle(true);
  // The window itself: Qt may keep reckoning the frame of a window that the window manager
  // maximised with the normal window's border, a pixel beyond the screen on every side.
  const QRect frame = Window().frameGeometry();
  EXPECT_TRUE(available.contains(Window().geometry()));
  EXPECT_GE(frame.width(), 1900);
  EXPECT_GE(frame.height(), 1040);
  const QSize growth = Window().size() - QSize(703, 485);
  QWidget* chart = Window().findChild<QWidget*>("PaintBox2");
  EXPECT_EQ(chart->size(), QSize(638, 199) + growth);
  // The buttons below the chart keep their distance to the bottom edge, Manual to the right one.
  auto* manual = Window().findChild<QPushButton*>("BitBtn13");
  const QPoint corner = manual->mapTo(&Window(), QPoint(manual->width(), manual->height()));
  EXPECT_EQ(QSize(Window().width() - corner.x(), Window().height() - corner.y()),
            QSize(703 - (13 + 576 + 75), 485 - (144 + 280 + 25)));
  Save(Screenshot(), "window_maximised.png");

  // Closed maximised, it is stored with the size and place it had before, and the next start
  // opens as large as the screen.
  ASSERT_TRUE(Window().close());
  program.reset();
  WindowSettings stored(WindowSettings::DefaultPath());
  EXPECT_TRUE(stored.Maximised());
  ASSERT_TRUE(stored.Geometry().has_value());
  EXPECT_EQ(stored.Geometry()->size(), QSize(703, 485));
  CommandLine commandLine;
  commandLine.simulateAxes = 3;
  program = std::make_unique<WindowProgram>(commandLine);
  ShowAndSettle(true);
  EXPECT_GE(Window().frameGeometry().width(), 1900);
  EXPECT_GE(Window().frameGeometry().height(), 1040);
}

// Run on a 640 x 400 screen, smaller than the window: the whole window, frame and all, is on the
// screen, made as small as the screen asks.
TEST_F(WindowOnScreen, SmallScreenGetsTheWholeWindow) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(available.size(), QSize(640, 400));
  ShowAndSettle(false);
  const QRect frame = Window().frameGeometry();
  EXPECT_TRUE(available.contains(frame))
      << frame.x() << "," << frame.y() << " " << frame.width() << " x " << frame.height();
  EXPECT_GE(frame.width(), 600);
  EXPECT_GE(frame.height(), 360);
  Save(Screenshot(), Window().devicePixelRatio() == 2 ? "window_small_screen_scale2.png"
                                                      : "window_small_screen.png");
}

}  // namespace
