
#include "acquisition/qt_main_thread_caller.h"
#include "window_fixture.h"

namespace {

// The program's own arrangement: a running acquisition thread over the Qt caller and real time.
TEST(WindowShutdown, ClosingEndsTheThreadWithinHalfASecond) {
  EnsureQtApp();
  const struct {
    const char* name;
    bool silent;
    int answerDelayMs;
  } cases[] = {{"answering", false, 200}, {"silent", true, 200}, {"mid-read", false, 2500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDeviceHandle();
    SystemClock clock;
    MeterSettings settings;
    SimulatedDriver driver(clock, settings, c.answerDelayMs, 500);
    if (c.silent) {
      auto faults = driver.GetFaults();
      faults.Silent = true;
      driver.SetFaults(faults);
    }
    QtMainThreadCaller caller;
    ScriptedPrompts prompts;
    XlsxSpreadsheet spreadsheet{LocaleSeparators{}};
    auto window = std::make_unique<TForm1>(
        WindowContext{driver, clock, caller, LocaleSeparators{}, prompts, spreadsheet, true});
    window->show();
    auto* newButton = window->findChild<QPushButton*>("newbutton");
    if (c.answerDelayMs < 1000 && !c.silent) {
      // The status refresh reaches the window through the caller once the meter answers.
      EXPECT_TRUE(ServeFor(5000, [&] { return newButton->isEnabled(); }));
    } else {
      ServeFor(700, [] { return false; });
      EXPECT_FALSE(newButton->isEnabled());
    }

    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(window->close());
    window.reset();
    EXPECT_LT(timer.elapsed(), 500);
    ResetDeviceHandle();
  }
}

}  // namespace
