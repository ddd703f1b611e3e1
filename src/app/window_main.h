#pragma once

#include <memory>

#include "acquisition/clock.h"
#include "acquisition/ftdi_driver.h"
#include "acquisition/qt_main_thread_caller.h"
#include "records/xlsx_spreadsheet.h"
#include "ui/main_window.h"
#include "ui/qt_user_prompts.h"
#include "ui/window_settings.h"

struct CommandLine;
class Publisher;
class StopSignals;

// The window mode's backends and its window: the meter chosen on the command line, the system
// clock and locale, Qt dialogs and the workbook writer. Needs a QApplication; the files named on
// the command line are loaded as Load would load them, then the recovery copies of an earlier run
// are offered back and this run's copies kept in the user's state folder. SIGTERM and SIGINT
// write the copies and end the event loop. It publishes through the publisher that --publish
// made; without --publish, as the remembered settings say.
class WindowProgram {
 public:
  // prompts: the window's questions and dialogs; Qt's own when none is given. publisher: where
  // --publish sends the readings (none: the remembered settings). driver: the meter, when it is
  // not the one CreateDriver makes of the command line (a meter at a broker).
  explicit WindowProgram(const CommandLine& commandLine, UserPrompts* prompts = nullptr,
                         std::unique_ptr<Publisher> publisher = nullptr,
                         std::unique_ptr<FtdiDriver> driver = nullptr);
  ~WindowProgram();

  TForm1& Window() { return *window_; }

 private:
  SystemClock clock_;
  std::unique_ptr<FtdiDriver> driver_;
  QtMainThreadCaller caller_;
  QtUserPrompts qtPrompts_;
  UserPrompts& prompts_;
  std::unique_ptr<XlsxSpreadsheet> spreadsheet_;
  // What the window and its dialogs remember between runs, in the user's configuration folder.
  WindowSettings settings_{WindowSettings::DefaultPath()};
  // After the members above, so that it goes before them: it stops the acquisition thread that
  // uses them.
  std::unique_ptr<TForm1> window_;
  std::unique_ptr<StopSignals> stopSignals_;
};

// Names the application as the window mode does, before any window is made.
void ConfigureApplication();

// Runs the window until it is closed; returns the exit code.
int RunWindow(const CommandLine& commandLine, int& argc, char** argv);
