// The window mode as the program starts it, in a decimal-comma locale taken from the environment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/command_line.h"
#include "app/window_main.h"
#include "chart/chart_view.h"
#include "support/own_state_folder.h"

namespace {

// Before anything asks Qt for the system locale.
const bool GermanLocale = setenv("LC_ALL", "de_DE.UTF-8", 1) == 0;

TEST(WindowInTheUsersLocale, ReadingsAndChartLabelsTakeTheCommaFromTheEnvironment) {
  ASSERT_TRUE(GermanLocale);
  int argc = 1;
  char name[] = "app_locale_test";
  char* argv[] = {name, nullptr};
  // Keeps references to argc and argv, so both must outlive it, which their earlier declaration
  // ensures.
  QApplication app(argc, argv);
  ResetDeviceHandle();
  const QTemporaryDir dir;
  const OwnStateFolder state(dir.path().toStdString());
  CommandLine commandLine;
  commandLine.simulateAxes = 1;
  {
    // Lives in a block of its own, so the window is gone before ResetDeviceHandle runs again
    // below, while the application still exists.
    WindowProgram program(commandLine);
    program.Window().show();
    const auto* chart = program.Window().findChild<ChartView*>("PaintBox2");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->Locale().Decimal, ',');
    EXPECT_EQ(chart->Locale().Time, ':');

    const auto* reading = program.Window().findChild<QLabel*>("ox");
    ASSERT_NE(reading, nullptr);
    // Needs a sign and a decimal comma: "+12,34 mT" matches, "+12.34 mT" does not.
    const QRegularExpression comma(R"(^[+-]\d+,\d+ ?mT)");
    QElapsedTimer timer;
    timer.start();
    // The label can change only while events are processed, so the loop pumps them in slices of up
    // to 50 ms until a reading matches or 15 seconds have passed.
    while (!comma.match(reading->text()).hasMatch() && timer.elapsed() < 15000) {
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_TRUE(comma.match(reading->text()).hasMatch()) << reading->text().toStdString();
  }
  ResetDeviceHandle();
}

}  // namespace
