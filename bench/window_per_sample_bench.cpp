// The window's cost per sample while it records: one acquisition pass reads a reading of the
// simulated three-axis meter, shows it in the status panel and appends it to the live record that
// the chart follows. Once with the panel's aids off, once with all of them on (values in G, zeroed,
// max/min hold shown, limits that X lies outside of, so that its alarm is shown); prints both and
// the ratio of the two. Everything runs on this thread, whose processor time is measured: on a
// shared machine wall time also counts the time it waited for a processor.
//
// Each run is measured in two parts: the first 10 s of readings, in which the meter's values reach
// their extremes for the first time, so that what is done once happens there (fonts narrowed for
// the longest texts, their glyphs, the chart's fitted range growing); then the 200 s after them,
// the cost of a sample while a recording goes on.
//
// --aids AIDS: the aids on are those, off, all or a comma-separated choice of unit, zero, hold and
// limits. --only AIDS: one run of that configuration, for an instruction count under callgrind
// (--toggle-collect='*RunSamples*' for the 200 s, '*RunFirstSamples*' for the first 10 s).
#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/ftdi_driver.h"
#include "acquisition/simulated_driver.h"
#include "records/xlsx_spreadsheet.h"
#include "support/inline_caller.h"
#include "support/virtual_clock.h"
#include "thread_cpu.h"
#include "ui/main_window.h"
#include "ui/panel_field_aids.h"
#include "ui/qt_user_prompts.h"

namespace {

constexpr int FirstSamples = 200;  // 10 s of the simulated meter's readings
constexpr int Samples = 4000;
constexpr int Runs = 5;
constexpr int Rounds = 5;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Aids {
  bool unit = false;
  bool zero = false;
  bool hold = false;
  bool limits = false;
};
constexpr Aids None{};
constexpr Aids All{true, true, true, true};

void Pass(TForm1& window, int samples) {
  for (int i = 0; i < samples; ++i) {
    window.Acquisition()->RunPass();
    QApplication::processEvents();
  }
}
// Kept out of line, so that callgrind can count either part alone.
[[gnu::noinline]] void RunFirstSamples(TForm1& window) {
  Pass(window, FirstSamples);
}
[[gnu::noinline]] void RunSamples(TForm1& window) {
  Pass(window, Samples);
}

// Microseconds per sample in the first 10 s and after them, the medians of the runs.
struct Cost {
  double first = 0;
  double after = 0;
};
Cost PerSample(const Aids& aids, int runCount = Runs) {
  std::vector<double> firsts, runs;
  for (int run = 0; run < runCount; ++run) {
    ResetDeviceHandle();
    VirtualClock clock;
    MeterSettings settings;
    settings.Axes = 3;
    SimulatedDriver driver(clock, settings, 50);
    InlineCaller caller;
    QtUserPrompts prompts;
    XlsxSpreadsheet spreadsheet{LocaleSeparators{}};
    TForm1 window(WindowContext{driver, clock, caller, {}, prompts, spreadsheet, false});
    window.show();
    auto* newButton = window.findChild<QPushButton*>("newbutton");
    for (int i = 0; i < 10 && !newButton->isEnabled(); ++i) window.Acquisition()->RunPass();
    newButton->click();
    window.findChild<QPushButton*>("recbutton")->click();
    window.Acquisition()->RunPass();
    PanelFieldAids& panel = window.FieldAids();
    if (aids.unit) panel.SetUnit(FieldUnit::Gauss);
    if (aids.zero) panel.Zero();
    if (aids.hold) panel.SetHoldShown(true);
    if (aids.limits) {
      FieldLimits limits;
      limits[FieldChannel::X].upper = -1000;
      limits[FieldChannel::Magnitude].upper = 5000;
      panel.SetLimits(limits);
    }
    QApplication::processEvents();
    const double start = ThreadCpuSeconds();
    RunFirstSamples(window);
    const double first = ThreadCpuSeconds();
    RunSamples(window);
    firsts.push_back((first - start) * 1e6 / FirstSamples);
    runs.push_back((ThreadCpuSeconds() - first) * 1e6 / Samples);
    window.hide();
  }
  return {Median(firsts), Median(runs)};
}

bool ParseAids(const char* text, Aids& aids) {
  aids = None;
  if (std::strcmp(text, "off") == 0) return true;
  if (std::strcmp(text, "all") == 0) {
    aids = All;
    return true;
  }
  const std::string list = text;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    const std::string name = list.substr(from, comma - from);
    bool* flag = name == "unit"     ? &aids.unit
                 : name == "zero"   ? &aids.zero
                 : name == "hold"   ? &aids.hold
                 : name == "limits" ? &aids.limits
                                    : nullptr;
    if (flag == nullptr) return false;
    *flag = true;
    from = comma + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--only") == 0) {
    Aids aids;
    if (!ParseAids(argv[2], aids)) {
      std::fprintf(stderr, "--only: off, all, or of unit,zero,hold,limits\n");
      return 2;
    }
    const Cost cost = PerSample(aids, 1);
    std::printf("window per sample, %s: first 10 s %.1f us CPU, then %.1f us CPU\n", argv[2],
                cost.first, cost.after);
    return 0;
  }
  // --aids chooses what "on" is, to see what each aid costs.
  Aids chosen = All;
  if (argc != 1 &&
      !(argc == 3 && std::strcmp(argv[1], "--aids") == 0 && ParseAids(argv[2], chosen))) {
    std::fprintf(stderr, "usage: %s [--only AIDS | --aids AIDS], AIDS off, all or of %s\n", argv[0],
                 "unit,zero,hold,limits");
    return 2;
  }
  // Interleaved, so that a machine that gets busier meanwhile weighs on both alike.
  std::vector<double> firstOff, firstOn, off, on;
  for (int round = 0; round < Rounds; ++round) {
    const Cost a = PerSample(None);
    const Cost b = PerSample(chosen);
    firstOff.push_back(a.first);
    firstOn.push_back(b.first);
    off.push_back(a.after);
    on.push_back(b.after);
  }
  const auto print = [](const char* part, double a, double b) {
    std::printf("%s: aids off %.1f us CPU, aids on %.1f us CPU, on / off %.3f (%+.1f %%)\n", part,
                a, b, b / a, (b / a - 1) * 100);
  };
  print("window per sample, first 10 s", Median(firstOff), Median(firstOn));
  print("window per sample, then 200 s", Median(off), Median(on));
  return 0;
}
