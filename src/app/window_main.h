#pragma once

#include <memory>

#include "acquisition/clock.h"
#include "acquisition/ftdi_driver.h"
#include "acquisition/qt_main_thread_caller.h"
#include "records/xlsx_spreadsheet.h"
#include "ui/main_window.h"
#include "ui/qt_user_prompts.h"

struct CommandLine;

// The window mode's backends and its window: the meter chosen on the command line, the system
// clock and locale, Qt dialogs and the workbook writer. Needs a QApplication; the files named on
// the command line are loaded as Load would load them.
class WindowProgram {
 public:
  explicit WindowProgram(const CommandLine& commandLine);
  ~WindowProgram();

  TForm1& Window() { return *window_; }

 private:
  SystemClock clock_;
  std::unique_ptr<FtdiDriver> driver_;
  QtMainThreadCaller caller_;
  QtUserPrompts prompts_;
  std::unique_ptr<XlsxSpreadsheet> spreadsheet_;
  // Last, so that it goes first: it stops the acquisition thread that uses everything above.
  std::unique_ptr<TForm1> window_;
};

// Names the application as the window mode does, before any window is made.
void ConfigureApplication();

// Runs the window until it is closed; returns the exit code.
int RunWindow(const CommandLine& commandLine, int& argc, char** argv);
