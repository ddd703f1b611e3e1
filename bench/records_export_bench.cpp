// Export of a full three-axis record (21600 samples) as text and as a workbook, each next to a
// plain reference: text written field by field through an unbuffered stream straight into the
// target, and a workbook backend that keeps its cells in a map and writes in place. The workbook
// is also timed against the earlier workbook of the same backend, with its times as texts and no
// chart sheet.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "records/datarec.h"
#include "records/export_feedback.h"
#include "records/value_format.h"
#include "records/xlsx_spreadsheet.h"

namespace {

constexpr LocaleSeparators Locale{',', ':'};

std::unique_ptr<tdatarec> FullRecord() {
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  for (int i = 0; i < tdatarec::Capacity; ++i) {
    const double t = i * 0.2;
    record->AddSample(
        TSample{45000.0 + t / 86400, {1000 * std::sin(t), 800 * std::cos(t / 3), 0.001 * i - 5}});
  }
  return record;
}

std::string BenchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("ivx_bench_" + std::to_string(getpid()) + "_" + name))
      .string();
}

class NoFeedback final : public ExportFeedback {
 public:
  void BeginBusy() override {}
  void EndBusy() override {}
  void ShowMessage(const std::string&) override {}
};

// The reference text export: every field its own unbuffered write, into the target itself.
void NaiveTextExport(const tdatarec& record, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::fputs("Time\tX\tY\tZ\r\n", f);
  for (int i = 0; i < record.Count(); ++i) {
    std::fputs(FormatTimeOfDay(record.RelTime(i), Locale).c_str(), f);
    for (int c = 0; c < 3; ++c) {
      std::fputs("\t", f);
      std::fputs(FormatScientific23(record.SampleValue(i, c)).c_str(), f);
    }
    std::fputs("\r\n", f);
  }
  std::fclose(f);
}

// The reference workbook backend: cells in a map, shared strings, written straight to the target.
class NaiveSpreadsheet final : public SpreadsheetApp {
 public:
  bool Start() override { return true; }
  void AddWorkbook() override {
    cells_.clear();
    times_.clear();
    charts_.clear();
  }
  void SetCellValue(int row, int column, const std::string& text) override {
    cells_[{row, column}] = text;
  }
  void SetCellTime(int row, int column, double days) override { times_[{row, column}] = days; }
  void AddChartSheet(const WorkbookChart& chart) override { charts_.push_back(chart); }
  void SaveFirstWorkbookAs(const std::string& fileName) override {
    std::remove(fileName.c_str());
    lxw_workbook* workbook = workbook_new(fileName.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (const auto& [at, text] : cells_) {
      const auto row = static_cast<lxw_row_t>(at.first - 1);
      const auto col = static_cast<lxw_col_t>(at.second - 1);
      if (const auto number = CellNumber(text, Locale.Decimal)) {
        worksheet_write_number(sheet, row, col, *number, nullptr);
      } else {
        worksheet_write_string(sheet, row, col, text.c_str(), nullptr);
      }
    }
    lxw_format* time = workbook_add_format(workbook);
    format_set_num_format(time, "hh:mm:ss.000");
    for (const auto& [at, days] : times_) {
      worksheet_write_number(sheet, static_cast<lxw_row_t>(at.first - 1),
                             static_cast<lxw_col_t>(at.second - 1), days, time);
    }
    for (const WorkbookChart& c : charts_) {
      lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_SCATTER_STRAIGHT);
      for (const ChartSeries& s : c.Series) {
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        const auto col = static_cast<lxw_col_t>(s.Column - 1);
        chart_series_set_categories(series, "Sheet1", 1, 0, static_cast<lxw_row_t>(c.LastRow - 1),
                                    0);
        chart_series_set_values(series, "Sheet1", 1, col, static_cast<lxw_row_t>(c.LastRow - 1),
                                col);
      }
      chartsheet_set_chart(workbook_add_chartsheet(workbook, c.SheetName.c_str()), chart);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) throw SpreadsheetError("save failed");
  }
  void Quit() override { AddWorkbook(); }

 private:
  std::map<std::pair<int, int>, std::string> cells_;
  std::map<std::pair<int, int>, double> times_;
  std::vector<WorkbookChart> charts_;
};

// The record's workbook as it was before it held time values and a chart: every time a text.
void EarlierWorkbookExport(const tdatarec& record, const std::string& path,
                           SpreadsheetApp& spreadsheet) {
  spreadsheet.Start();
  spreadsheet.AddWorkbook();
  const char* heading[] = {"Time", "X", "Y", "Z"};
  for (int c = 0; c < 4; ++c) spreadsheet.SetCellValue(1, c + 1, heading[c]);
  for (int i = 0; i < record.Count(); ++i) {
    spreadsheet.SetCellValue(i + 2, 1, FormatTimeOfDay(record.RelTime(i), Locale));
    for (int c = 0; c < 3; ++c) {
      spreadsheet.SetCellValue(i + 2, c + 2, FormatGeneral(record.SampleValue(i, c), Locale));
    }
  }
  spreadsheet.SaveFirstWorkbookAs(path);
  spreadsheet.Quit();
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times ours and the reference in every iteration; the benchmark's own time is ours.
template <typename Ours, typename Naive>
void Compare(benchmark::State& state, Ours ours, Naive naive) {
  double oursTotal = 0;
  double naiveTotal = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ours();
    const double o = Seconds(start);
    start = std::chrono::steady_clock::now();
    naive();
    naiveTotal += Seconds(start);
    oursTotal += o;
    state.SetIterationTime(o);
  }
  state.counters["ours_ms"] =
      benchmark::Counter(1000 * oursTotal / static_cast<double>(state.iterations()));
  state.counters["naive_ms"] =
      benchmark::Counter(1000 * naiveTotal / static_cast<double>(state.iterations()));
  state.counters["naive_over_ours"] = benchmark::Counter(naiveTotal / oursTotal);
}

void BM_TextExportFullRecord(benchmark::State& state) {
  const auto record = FullRecord();
  const std::string ours = BenchPath("ours.txt");
  const std::string naive = BenchPath("naive.txt");
  Compare(
      state, [&] { record->ExportToText(ours, Locale); }, [&] { NaiveTextExport(*record, naive); });
  std::remove(ours.c_str());
  std::remove(naive.c_str());
}
BENCHMARK(BM_TextExportFullRecord)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WorkbookExportFullRecord(benchmark::State& state) {
  const auto record = FullRecord();
  const std::string ours = BenchPath("ours.xlsx");
  const std::string naive = BenchPath("naive.xlsx");
  NoFeedback feedback;
  XlsxSpreadsheet spreadsheet(Locale);
  NaiveSpreadsheet reference;
  Compare(
      state, [&] { record->ExportToExcel(ours, Locale, spreadsheet, feedback); },
      [&] { record->ExportToExcel(naive, Locale, reference, feedback); });
  std::remove(ours.c_str());
  std::remove(naive.c_str());
}
BENCHMARK(BM_WorkbookExportFullRecord)->UseManualTime()->Unit(benchmark::kMillisecond);

// "naive" here is the earlier workbook; ours should stay within 1.2 times its time, that is
// naive_over_ours at least 0.83.
void BM_WorkbookExportAgainstEarlierWorkbook(benchmark::State& state) {
  const auto record = FullRecord();
  const std::string ours = BenchPath("ours.xlsx");
  const std::string earlier = BenchPath("earlier.xlsx");
  NoFeedback feedback;
  XlsxSpreadsheet spreadsheet(Locale);
  Compare(
      state, [&] { record->ExportToExcel(ours, Locale, spreadsheet, feedback); },
      [&] { EarlierWorkbookExport(*record, earlier, spreadsheet); });
  std::remove(ours.c_str());
  std::remove(earlier.c_str());
}
BENCHMARK(BM_WorkbookExportAgainstEarlierWorkbook)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
