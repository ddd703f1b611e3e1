// Chart repaint costs at chart widths of 640, 1280 and 1920 pixels: whole repaints of a full
// three-axis record in both time scales (the fitted one also right after the view moved, when the
// per-column envelope is built anew), a strip repaint, the live path per sample (also at
// capacity), and every segment of the same record drawn plainly for comparison. The whole
// repaints report the plain drawing's time of the same run and the ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "chart/chart_mapping.h"
#include "chart/chart_navigation.h"
#include "chart/chart_view.h"
#include "records/datarec.h"

namespace {

class BenchHost : public ChartHost {
 public:
  tdatarec* Record = nullptr;
  tdatarec* Live = nullptr;
  int SelectedIndex() const override { return Record ? 0 : -1; }
  tdatarec* SelectedRecord() const override { return Record; }
  tdatarec* LiveRecord() const override { return Live; }
};

TSample SampleAt(int i) {
  const double t = i * 0.3;
  const double noise = static_cast<double>((i * 7919) % 1000) / 250.0;
  return TSample{t / 86400, {10 * std::sin(t / 60) + noise, noise - 5, 5 * std::cos(t / 30)}};
}

// A full three-axis record (21600 samples) in the automatic Y scale.
std::unique_ptr<tdatarec> FullRecord() {
  auto rec = tdatarec::CreateEmpty(3, 0, 20, 0);
  for (int i = 0; i < tdatarec::Capacity; ++i) rec->AddSample(SampleAt(i));
  return rec;
}

// A chart of the benchmark's width (its first argument) and the default height.
struct Chart {
  explicit Chart(const benchmark::State& state) {
    view.resize(static_cast<int>(state.range(0)), ChartView::ChartHeight);
    image = QImage(view.size(), QImage::Format_RGB32);
  }
  BenchHost host;
  ChartView view{host};
  QImage image;
};

// Every segment of the record drawn as it comes, in the fitted whole-record view.
void DrawEverySegment(const tdatarec& rec, const ChartGeometry& g, QImage& image) {
  const TimeMapping time = TimeMapping::Fitted(g, rec.ViewStart(), rec.ViewEnd());
  const ValueMapping value(g, rec.YMin(), rec.YMax());
  image.fill(Qt::white);
  QPainter p(&image);
  p.setClipRect(g.PlotLeft, g.PlotTop, g.PlotWidth, g.PlotHeight);
  for (int ch = 0; ch < 3; ++ch) {
    p.setPen(ChartView::TracePen(ch));
    QPoint from(time.X(rec.RelTime(0)), value.Y(rec.SampleValue(0, ch)));
    for (int j = 1; j < rec.Count(); ++j) {
      const QPoint to(time.X(rec.RelTime(j)), value.Y(rec.SampleValue(j, ch)));
      p.drawLine(from, to);
      from = to;
    }
  }
}

// Microseconds of the fastest of a few plain drawings.
double PlainMicroseconds(const tdatarec& rec, const ChartGeometry& g, QImage& image) {
  double best = 1e300;
  for (int k = 0; k < 5; ++k) {
    const auto start = std::chrono::steady_clock::now();
    DrawEverySegment(rec, g, image);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

// Runs the timed loop of a whole repaint and reports the plain drawing beside it.
template <class Repaint>
void CompareWithPlain(benchmark::State& state, const tdatarec& rec, Chart& c, Repaint repaint) {
  const double plain = PlainMicroseconds(rec, c.view.Geometry(), c.image);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) repaint();
  const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  const double whole = took.count() / static_cast<double>(state.iterations());
  state.counters["plain_us"] = plain;
  state.counters["plain_ratio"] = plain / whole;
}

void BM_WholeRepaintFitted(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c(state);
  c.host.Record = rec.get();
  ToggleWholeRecord(*rec, true, c.view.Geometry().PlotWidth);
  CompareWithPlain(state, *rec, c, [&] { c.view.render(&c.image); });
  state.SetLabel("21600 x 3 samples in view");
}
BENCHMARK(BM_WholeRepaintFitted)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);

// The same after each change of the view (paging, zoom, selection): the envelope is built anew.
void BM_WholeRepaintFittedNewView(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c(state);
  c.host.Record = rec.get();
  const int plotWidth = c.view.Geometry().PlotWidth;
  ToggleWholeRecord(*rec, true, plotWidth);
  const double end = rec->ViewEnd();
  int k = 0;
  CompareWithPlain(state, *rec, c, [&] {
    // One second more or less at the end: still the whole record, but other columns.
    rec->SetViewEnd(end + (++k % 2) / 86400.0);
    c.view.render(&c.image);
  });
  state.SetLabel("21600 x 3 samples in view");
}
BENCHMARK(BM_WholeRepaintFittedNewView)
    ->Arg(640)
    ->Arg(1280)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond);

void BM_WholeRepaintFixed(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c(state);
  c.host.Record = rec.get();
  rec->SetViewStart(3000.0 / 86400);
  rec->SetViewEnd(rec->ViewStart() + c.view.Geometry().FixedWindow());
  for (auto _ : state) c.view.render(&c.image);
}
BENCHMARK(BM_WholeRepaintFixed)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);

void BM_StripRepaint(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c(state);
  c.host.Record = rec.get();
  rec->SetViewStart(3000.0 / 86400);
  rec->SetViewEnd(rec->ViewStart() + c.view.Geometry().FixedWindow());
  const ChartGeometry& g = c.view.Geometry();
  const QRect strip(g.PlotLeft + 300, g.PlotTop, 4, g.PlotHeight);
  for (auto _ : state) c.view.render(&c.image, strip.topLeft(), QRegion(strip));
}
BENCHMARK(BM_StripRepaint)->Arg(640)->Unit(benchmark::kMicrosecond);

// AddSample, FollowLive and the repaint it asks for, on a shown (offscreen) chart.
void BM_FollowLivePerSample(benchmark::State& state) {
  auto live = tdatarec::CreateEmpty(3, 0, 20, 0);
  Chart c(state);
  c.host.Record = live.get();
  c.host.Live = live.get();
  c.view.show();
  QCoreApplication::processEvents();
  int i = 0;
  for (auto _ : state) {
    live->AddSample(SampleAt(i++));
    c.view.FollowLive();
    QCoreApplication::processEvents();
  }
  c.view.hide();
}
BENCHMARK(BM_FollowLivePerSample)
    ->Arg(640)
    ->Arg(1280)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(5000);

// The same at capacity, where every append drops the oldest sample and so repaints the whole
// chart. A fast meter: 16 readings a second, so the fixed window holds 2240 samples a channel.
void BM_FollowLiveAtCapacity(benchmark::State& state) {
  auto live = tdatarec::CreateEmpty(3, 0, 20, 0);
  auto at = [](int i) {
    TSample s = SampleAt(i);
    s.DateTime = i / 16.0 / 86400;
    return s;
  };
  int i = 0;
  for (; i < tdatarec::Capacity; ++i) live->AddSample(at(i));
  Chart c(state);
  c.host.Record = live.get();
  c.host.Live = live.get();
  c.view.show();
  c.view.FollowLive();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    live->AddSample(at(i++));
    c.view.FollowLive();
    QCoreApplication::processEvents();
  }
  c.view.hide();
  state.SetLabel("21600 x 3 samples held, 16 a second");
}
BENCHMARK(BM_FollowLiveAtCapacity)
    ->Arg(640)
    ->Arg(1280)
    ->Arg(1920)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000);

// Every segment of the full record drawn as it comes, for comparison with the whole repaint.
void BM_PlainSegmentsFitted(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c(state);
  const ChartGeometry g = c.view.Geometry();
  ToggleWholeRecord(*rec, true, g.PlotWidth);
  for (auto _ : state) DrawEverySegment(*rec, g, c.image);
}
BENCHMARK(BM_PlainSegmentsFitted)->Arg(640)->Arg(1280)->Arg(1920)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
