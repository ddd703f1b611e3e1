#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "acquisition/main_thread_caller.h"
#include "acquisition/simulated_driver.h"
#include "acquisition/virtual_clock.h"
#include "records/xlsx_spreadsheet.h"
#include "scripted_prompts.h"
#include "ui/main_window.h"

// One QApplication for the whole test binary (offscreen platform under ctest).
inline void EnsureQtApp() {
  if (QApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }
}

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
        WindowContext{*driver, clock, *caller, locale, prompts, *sheet, false}, nullptr);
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
  SpreadsheetApp* sheet = &spreadsheet;  // the workbook writer that Open() gives the window
  QTemporaryDir dir;
  std::unique_ptr<SimulatedDriver> driver;
  std::unique_ptr<TForm1> window;
};
