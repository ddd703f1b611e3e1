// Start-up of the window mode with the simulated three-axis meter: milliseconds from the start of
// main() to the first shown window, and on to the first status refresh that shows the meter online.
// Then the same for further windows in the same process (fonts and plugins already loaded).
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/command_line.h"
#include "app/window_main.h"

namespace {

struct Times {
  double shown = 0, online = 0;
};

template <class Done>
bool Serve(int ms, Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

Times StartWindow(const CommandLine& commandLine, const QElapsedTimer& since) {
  Times t;
  WindowProgram program(commandLine);
  TForm1& window = program.Window();
  window.show();
  Serve(5000, [&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
  t.shown = static_cast<double>(since.nsecsElapsed()) / 1e6;
  auto* newButton = window.findChild<QPushButton*>("newbutton");
  Serve(10000, [&] { return newButton->isEnabled(); });
  t.online = static_cast<double>(since.nsecsElapsed()) / 1e6;
  window.close();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer sinceStart;
  sinceStart.start();
  QApplication app(argc, argv);
  CommandLine commandLine;
  commandLine.simulateAxes = 3;

  const Times first = StartWindow(commandLine, sinceStart);
  std::printf("first window: shown after %.1f ms, meter online after %.1f ms\n", first.shown,
              first.online);

  std::vector<double> shown, online;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer since;
    since.start();
    const Times t = StartWindow(commandLine, since);
    shown.push_back(t.shown);
    online.push_back(t.online);
  }
  std::sort(shown.begin(), shown.end());
  std::sort(online.begin(), online.end());
  std::printf("further windows (median of 5): shown after %.1f ms, meter online after %.1f ms\n",
              shown[2], online[2]);
  return 0;
}
