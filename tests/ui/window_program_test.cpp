#include "app/window_main.h"

#include "app/command_line.h"
#include "window_fixture.h"

namespace {

// The window mode as the program starts it: the simulated meter, a running thread, start-up files.
TEST(WindowProgram, LoadsTheFilesNamedAtStartAndSkipsUnreadableOnes) {
  EnsureQtApp();
  ResetDeviceHandle();
  QTemporaryDir dir;
  const std::string file = dir.filePath("start.ivx").toStdString();
  {
    // A record file made the way Save makes one.
    VirtualClock clock;
    MeterSettings settings;
    SimulatedDriver driver(clock, settings, 50);
    InlineCaller caller;
    ScriptedPrompts prompts;
    XlsxSpreadsheet spreadsheet{LocaleSeparators{}};
    TForm1 window(WindowContext{driver, clock, caller, {}, prompts, spreadsheet, false});
    for (int i = 0; i < 6 && !window.findChild<QPushButton*>("newbutton")->isEnabled(); ++i) {
      ASSERT_TRUE(window.Acquisition()->RunPass());
    }
    window.newbuttonClick();
    prompts.ChooseSave(UserPrompts::FileChoice{file, 1});
    window.savebuttonClick();
  }
  ResetDeviceHandle();

  CommandLine commandLine;
  commandLine.simulateAxes = 1;
  GuardedFifo fifo(dir.filePath("fifo.ivx").toStdString());
  commandLine.loadFiles = {file, dir.filePath("missing.ivx").toStdString(), fifo.Path(), file};
  {
    WindowProgram program(commandLine);
    TForm1& window = program.Window();
    EXPECT_EQ(window.windowTitle(), "Induvantix 2000 USB  v. 3.03");
    ASSERT_EQ(window.Records().Count(), 2);
    EXPECT_EQ(window.Records().Text(0), "start");
    EXPECT_EQ(window.SelectedIndex(), 0);
    EXPECT_NE(window.Acquisition(), nullptr);
  }
  EXPECT_FALSE(fifo.Released());
  ResetDeviceHandle();
}

}  // namespace
