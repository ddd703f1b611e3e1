// Chart repaint costs: whole repaints of a full three-axis record in both time scales, a strip
// repaint, the live path per sample (also at capacity), and plain segment drawing of the same
// record for comparison.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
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

struct Chart {
  BenchHost host;
  ChartView view{host};
  QImage image{ChartView::ChartWidth, ChartView::ChartHeight, QImage::Format_RGB32};
};

void BM_WholeRepaintFitted(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c;
  c.host.Record = rec.get();
  ToggleWholeRecord(*rec, true, c.view.Geometry().PlotWidth);
  for (auto _ : state) c.view.render(&c.image);
  state.SetLabel("21600 x 3 samples in view");
}
BENCHMARK(BM_WholeRepaintFitted)->Unit(benchmark::kMicrosecond);

void BM_WholeRepaintFixed(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c;
  c.host.Record = rec.get();
  rec->SetViewStart(3000.0 / 86400);
  rec->SetViewEnd(rec->ViewStart() + c.view.Geometry().FixedWindow());
  for (auto _ : state) c.view.render(&c.image);
}
BENCHMARK(BM_WholeRepaintFixed)->Unit(benchmark::kMicrosecond);

void BM_StripRepaint(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c;
  c.host.Record = rec.get();
  rec->SetViewStart(3000.0 / 86400);
  rec->SetViewEnd(rec->ViewStart() + c.view.Geometry().FixedWindow());
  const ChartGeometry& g = c.view.Geometry();
  const QRect strip(g.PlotLeft + 300, g.PlotTop, 4, g.PlotHeight);
  for (auto _ : state) c.view.render(&c.image, strip.topLeft(), QRegion(strip));
}
BENCHMARK(BM_StripRepaint)->Unit(benchmark::kMicrosecond);

// AddSample, FollowLive and the repaint it asks for, on a shown (offscreen) chart.
void BM_FollowLivePerSample(benchmark::State& state) {
  auto live = tdatarec::CreateEmpty(3, 0, 20, 0);
  Chart c;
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
BENCHMARK(BM_FollowLivePerSample)->Unit(benchmark::kMicrosecond)->Iterations(5000);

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
  Chart c;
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
BENCHMARK(BM_FollowLiveAtCapacity)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Every segment of the full record drawn as it comes, for comparison with the whole repaint.
void BM_PlainSegmentsFitted(benchmark::State& state) {
  auto rec = FullRecord();
  Chart c;
  const ChartGeometry g = c.view.Geometry();
  ToggleWholeRecord(*rec, true, g.PlotWidth);
  const TimeMapping time = TimeMapping::Fitted(g, rec->ViewStart(), rec->ViewEnd());
  const ValueMapping value(g, rec->YMin(), rec->YMax());
  for (auto _ : state) {
    c.image.fill(Qt::white);
    QPainter p(&c.image);
    p.setClipRect(g.PlotLeft, g.PlotTop, g.PlotWidth, g.PlotHeight);
    for (int ch = 0; ch < 3; ++ch) {
      p.setPen(ChartView::TracePen(ch));
      QPoint from(time.X(rec->RelTime(0)), value.Y(rec->SampleValue(0, ch)));
      for (int j = 1; j < rec->Count(); ++j) {
        const QPoint to(time.X(rec->RelTime(j)), value.Y(rec->SampleValue(j, ch)));
        p.drawLine(from, to);
        from = to;
      }
    }
  }
}
BENCHMARK(BM_PlainSegmentsFitted)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
