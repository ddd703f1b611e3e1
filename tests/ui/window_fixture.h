#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "acquisition/simulated_driver.h"
#include "records/xlsx_spreadsheet.h"
#include "scripted_prompts.h"
#include "support/inline_caller.h"
#include "support/virtual_clock.h"
#include "ui/main_window.h"

// Runs the event loop until done() or the time is up; returns done().
template <class Done>
bool ServeFor(int ms, Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return done();
}

// One QApplication for the whole test binary (offscreen platform under ctest).
inline void EnsureQtApp() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
}

// Runs the user's action on the next modal dialog once it shows. A dialog that the action did not
// close is closed without an answer after a few seconds, so a fault fails, not hangs.
template <class Dialog>
void WhenShown(std::function<void(Dialog*)> act) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [act, poll] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) {
      QTimer::singleShot(10, *poll);
      return;
    }
    act(dialog);
    QTimer::singleShot(3000, [dialog = QPointer<QDialog>(dialog)] {
      if (dialog) dialog->done(-1);
    });
    *poll = nullptr;  // ends the cycle through the shared pointer
  };
  QTimer::singleShot(0, *poll);
}

// A FIFO whose writing end is opened after ten seconds unless the test is over by then, so that a
// reader stuck opening it is released: the fault then fails the test instead of hanging it.
class GuardedFifo {
 public:
  explicit GuardedFifo(std::string path) : path_(std::move(path)) {
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
    guard_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (over_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
      released_ = true;
      const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    });
  }
  ~GuardedFifo() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    over_.notify_all();
    guard_.join();
  }
  const std::string& Path() const { return path_; }
  // True when a reader had to be released.
  bool Released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable over_;
  bool done_ = false;
  bool released_ = false;
  std::thread guard_;
};

// The real window over the simulated meter, stepped pass by pass on the test's thread.
class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureQtApp(); }
  void SetUp() override { ResetDeviceHandle(); }
  void TearDown() override {
    window.reset();
    ResetDeviceHandle();
  }

  void Open(int axes, bool plugged = true) {
    MeterSettings settings;
    settings.Axes = axes;
    settings.Serial = "0815";
    settings.RangeCode = rangeCode;
    settings.Ac = ac;
    settings.LowBattery = lowBattery;
    window.reset();
    ResetDeviceHandle();
    driver = std::make_unique<SimulatedDriver>(clock, settings, 50);
    if (!plugged) Unplug(true);
    // A window stops its caller when it goes, so every window gets a new one.
    caller = std::make_unique<InlineCaller>();
    window = std::make_unique<TForm1>(
        WindowContext{*driver, clock, *caller, locale, prompts, *sheet, false, windowSettings},
        nullptr);
  }

  void Unplug(bool unplugged) {
    auto faults = driver->GetFaults();
    faults.Unplugged = unplugged;
    driver->SetFaults(faults);
  }

  void Pass(int passes = 1) {
    for (int i = 0; i < passes; ++i) ASSERT_TRUE(window->Acquisition()->RunPass());
  }

  // Runs passes until the status panel has shown a connected meter with a known probe.
  void Connect() {
    for (int i = 0; i < 6 && !New()->isEnabled(); ++i) Pass();
    ASSERT_TRUE(New()->isEnabled());
  }

  template <class T = QWidget>
  T* Find(const char* name) const {
    T* w = window->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString Text(const char* label) const { return Find<QLabel>(label)->text(); }
  QPushButton* New() const { return Find<QPushButton>("newbutton"); }
  QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
  QComboBox* List() const { return Find<QComboBox>("flist"); }
  std::vector<std::string> Entries() const {
    std::vector<std::string> texts;
    for (int i = 0; i < window->Records().Count(); ++i) texts.push_back(window->Records().Text(i));
    EXPECT_EQ(List()->count(), window->Records().Count());
    return texts;
  }
  std::string Path(const std::string& name) const {
    return dir.filePath(QString::fromStdString(name)).toStdString();
  }

  int rangeCode = 2;  // the simulated meter's range: 2 = 199.9 mT, 0 = automatic
  bool ac = false;
  bool lowBattery = false;
  VirtualClock clock;
  std::unique_ptr<InlineCaller> caller;
  LocaleSeparators locale{',', ':'};
  ScriptedPrompts prompts;
  XlsxSpreadsheet spreadsheet{locale};
  SpreadsheetApp* sheet = &spreadsheet;      // the workbook writer that Open() gives the window
  WindowSettings* windowSettings = nullptr;  // what Open() gives the window to remember
  QTemporaryDir dir;
  std::unique_ptr<SimulatedDriver> driver;
  std::unique_ptr<TForm1> window;
};
