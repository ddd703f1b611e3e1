// The window's cost per sample while it records: one acquisition pass reads a reading of the
// simulated three-axis meter, shows it in the status panel and appends it to the live record that
// the chart follows. Once with the panel's aids off, once with all of them on (values in G, zeroed,
// max/min hold shown, limits that X lies outside of, so that its alarm is shown); prints both and
// the ratio of the two. Everything runs on this thread, whose processor time is measured: on a
// shared machine wall time also counts the time it waited for a processor.
//
// Measured in two parts: the first 10 s of readings, in which the meter's values reach their
// extremes for the first time, so that what is done once happens there (fonts narrowed for the
// longest texts, their glyphs, the chart's fitted range growing), in a new window each; then the
// 200 s after them, the cost of a sample while a recording goes on, in two windows that take
// turns. The ratio printed is the median of the rounds' ratios.
//
// --aids AIDS: the aids on are those, off, all or a comma-separated choice of unit, zero, hold and
// limits. --only AIDS: one run of that configuration, for an instruction count under callgrind
// (--toggle-collect='*RunSamples*' for the 200 s, '*RunFirstSamples*' for the first 10 s).
#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cmath>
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
constexpr int Batch = 100;  // samples in one window before the other takes its turn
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

// A window recording from its own simulated meter, with the chosen aids on.
class Session {
 public:
  explicit Session(const Aids& aids)
      : driver_(clock_, ThreeAxes(), 50),
        spreadsheet_(LocaleSeparators{}),
        window_(WindowContext{driver_, clock_, caller_, {}, prompts_, spreadsheet_, false}) {
    window_.show();
    auto* newButton = window_.findChild<QPushButton*>("newbutton");
    for (int i = 0; i < 10 && !newButton->isEnabled(); ++i) window_.Acquisition()->RunPass();
    newButton->click();
    window_.findChild<QPushButton*>("recbutton")->click();
    window_.Acquisition()->RunPass();
    PanelFieldAids& panel = window_.FieldAids();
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
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { window_.hide(); }

  TForm1& Window() { return window_; }
  // Processor seconds of this thread for the next samples.
  double Time(int samples) {
    const double start = ThreadCpuSeconds();
    Pass(window_, samples);
    return ThreadCpuSeconds() - start;
  }

 private:
  static MeterSettings ThreeAxes() {
    MeterSettings settings;
    settings.Axes = 3;
    return settings;
  }

  VirtualClock clock_;
  SimulatedDriver driver_;
  InlineCaller caller_;
  QtUserPrompts prompts_;
  XlsxSpreadsheet spreadsheet_;
  TForm1 window_;
};

// Microseconds per sample, aids off and on, and the ratio of the two.
struct Cost {
  double off = 0;
  double on = 0;
  double ratio = 0;
};

// The first 10 s of a new window with the aids off and one with them on, one after the other.
Cost FirstSamplesOnce(const Aids& chosen) {
  Cost cost;
  for (const bool on : {false, true}) {
    ResetDeviceHandle();
    Session session(on ? chosen : None);
    (on ? cost.on : cost.off) = session.Time(FirstSamples) * 1e6 / FirstSamples;
  }
  cost.ratio = cost.on / cost.off;
  return cost;
}

// The 200 s after them, in both windows side by side: short batches in the order off, on, on,
// off, so that a machine that speeds up or slows down meanwhile (as a shared one does within
// seconds) weighs on both alike. Of two windows alike the one made second runs about 2 % faster
// (where their memory lies, it seems), so the rounds take turns in which is made first.
Cost SamplesOnce(const Aids& chosen, bool onFirst) {
  std::unique_ptr<Session> off, on;
  for (const bool makeOn : {onFirst, !onFirst}) {
    ResetDeviceHandle();
    (makeOn ? on : off) = std::make_unique<Session>(makeOn ? chosen : None);
  }
  off->Time(FirstSamples);
  on->Time(FirstSamples);
  std::vector<double> ratios;
  double offTime = 0, onTime = 0;
  for (int done = 0; done < Samples; done += 2 * Batch) {
    const double a = off->Time(Batch);
    const double b = on->Time(Batch) + on->Time(Batch);
    const double c = off->Time(Batch);
    ratios.push_back(b / (a + c));
    offTime += a + c;
    onTime += b;
  }
  return {offTime * 1e6 / Samples, onTime * 1e6 / Samples, Median(ratios)};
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
    ResetDeviceHandle();
    Session session(aids);
    const double start = ThreadCpuSeconds();
    RunFirstSamples(session.Window());
    const double first = ThreadCpuSeconds();
    RunSamples(session.Window());
    std::printf("window per sample, %s: first 10 s %.1f us CPU, then %.1f us CPU\n", argv[2],
                (first - start) * 1e6 / FirstSamples, (ThreadCpuSeconds() - first) * 1e6 / Samples);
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
  std::vector<Cost> firsts, afters;
  for (int round = 0; round < Rounds; ++round) {
    firsts.push_back(FirstSamplesOnce(chosen));
    // Two rounds, one with either window made first, count as one.
    Cost a = SamplesOnce(chosen, false);
    const Cost b = SamplesOnce(chosen, true);
    a.off = (a.off + b.off) / 2;
    a.on = (a.on + b.on) / 2;
    a.ratio = std::sqrt(a.ratio * b.ratio);
    afters.push_back(a);
  }
  // The first part's extra work is also given in all: most of it is done once, while the texts
  // first grow to their widest, so that over a longer recording its share falls towards the
  // second part's.
  const auto print = [](const char* part, const std::vector<Cost>& costs, int samples) {
    std::vector<double> off, on, ratio;
    for (const Cost& c : costs) {
      off.push_back(c.off);
      on.push_back(c.on);
      ratio.push_back(c.ratio);
    }
    const double r = Median(ratio);
    std::printf("%s: aids off %.1f us CPU, aids on %.1f us CPU, on / off %.3f (%+.1f %%)", part,
                Median(off), Median(on), r, (r - 1) * 100);
    if (samples > 0) {
      std::printf(", %+.1f ms CPU in all", (Median(on) - Median(off)) * samples / 1000);
    }
    std::printf("\n");
  };
  print("window per sample, first 10 s", firsts, FirstSamples);
  print("window per sample, then 200 s", afters, 0);
  return 0;
}
