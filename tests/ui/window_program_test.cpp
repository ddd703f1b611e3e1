/*
 * Saves a record through one window, then starts the whole program with that file among its
 * start-up names and checks what loads and what is reported. The first window is destroyed before
 * the program builds its own. Standard error goes to a temporary file only while the program is
 * constructed.
 */
#include "app/window_main.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "support/own_state_folder.h"
#include "window_fixture.h"

namespace {

// The window mode as the program starts it: the simulated meter, a running thread, start-up files.
TEST(WindowProgram, LoadsTheFilesNamedAtStartAndSkipsUnreadableOnes) {
  EnsureQtApp();
  ResetDeviceHandle();
  QTemporaryDir dir;
  const OwnStateFolder state(dir.path().toStdString());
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
    // Passes are run by hand, at most six, until the New button is enabled.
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
  // Two of the four names are readable, both the same file, matching the two records expected
  // below; entries 1 and 2 give the error lines.
  commandLine.loadFiles = {file, dir.filePath("missing.ivx").toStdString(), fifo.Path(), file};
  // The reasons of the files skipped go to standard error, where the command was typed.
  std::FILE* captured = std::tmpfile();
  ASSERT_NE(captured, nullptr);
  std::fflush(stderr);
  const int savedStderr = ::dup(2);
  ::dup2(::fileno(captured), 2);
  {
    WindowProgram program(commandLine);
    // Buffered text must reach the temporary file before descriptor 2 is pointed back.
    std::fflush(stderr);
    ::dup2(savedStderr, 2);
    ::close(savedStderr);
    // Descriptor 2 shared this file's offset as its duplicate, so the position here is the number
    // of bytes written.
    std::string said(static_cast<std::size_t>(std::ftell(captured)), '\0');
    std::rewind(captured);
    said.resize(std::fread(said.data(), 1, said.size(), captured));
    std::fclose(captured);
    EXPECT_EQ(said, "induvantix: Cannot load " + commandLine.loadFiles[1] +
                        ": no such file or directory\ninduvantix: Cannot load " + fifo.Path() +
                        ": not a regular file\n");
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
