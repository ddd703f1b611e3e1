#include "records/excel_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_test_support.h"
#include "records/datarec.h"
#include "support/recording_spreadsheet.h"

namespace {

using namespace export_test;
using Calls = std::vector<std::string>;

struct WorkbookCase {
  const char* name;
  int channelCount;
  std::vector<TSample> samples;
  LocaleSeparators locale;
  Calls cells;  // the calls between AddWorkbook and SaveAs
};

TEST(RecordWorkbookExport, SetsHeadingAndCellsInOrderBetweenStartAndQuit) {
  // The chart sheet: the channels' columns against the time column over the data rows, in the
  // traces' green, red and blue, titled with the file's name and the first sample's date-time.
  const std::string chart3 = " series 1/2/008000 1/3/FF0000 1/4/0000FF titles Time mT hh:mm:ss";
  const std::string title = " title out  2023-03-15 06:00:00";
  const WorkbookCase cases[] = {
      {"empty",
       3,
       {},
       Dot,
       {"Cell 1 1 Time", "Cell 1 2 X", "Cell 1 3 Y", "Cell 1 4 Z",
        "Chart Chart x 1 rows 2..2" + chart3 + " title out"}},
      {"one axis",
       1,
       {At(0, 12.34), At(1.25, -0.5)},
       Comma,
       {"Cell 1 1 Time", "Cell 1 2 X", "Time 2 1 0.000 ms", "Cell 2 2 12,34",
        "Time 3 1 1250.000 ms", "Cell 3 2 -0,5",
        "Chart Chart x 1 rows 2..3 series 1/2/008000 titles Time mT hh:mm:ss" + title}},
      {"three axes",
       3,
       {At(0, 1999, 9999999, -0.00001), At(90000, 1, 2, 3)},
       Dot,
       {"Cell 1 1 Time", "Cell 1 2 X", "Cell 1 3 Y", "Cell 1 4 Z", "Time 2 1 0.000 ms",
        "Cell 2 2 1999", "Cell 2 3 9999999", "Cell 2 4 -1E-5",
        // a day and an hour later: the real relative time, which the format shows as 01:00:00.000
        "Time 3 1 90000000.000 ms", "Cell 3 2 1", "Cell 3 3 2", "Cell 3 4 3",
        // The unreadable Y of row 2 keeps its cell but is a gap in its line.
        "Chart Chart x 1 rows 2..3 series 1/2/008000 1/3/FF0000 gap 2 1/4/0000FF titles Time mT "
        "hh:mm:ss" +
            title}},
      {"channel count 0",
       0,
       {At(0, 5), At(1.2506, 6)},
       Dot,
       {"Cell 1 1 Time", "Cell 1 2 X", "Time 2 1 0.000 ms", "Time 3 1 1251.000 ms"}},
      // The clock set back while recording: no time format shows a negative time, so that cell
      // keeps the text it always had.
      {"time before the first sample",
       1,
       {At(0, 1), At(-1.5, 2)},
       Comma,
       {"Cell 1 1 Time", "Cell 1 2 X", "Time 2 1 0.000 ms", "Cell 2 2 1", "Cell 3 1 00.00.01.500",
        "Cell 3 2 2",
        "Chart Chart x 1 rows 2..3 series 1/2/008000 titles Time mT hh:mm:ss" + title}},
  };
  for (const WorkbookCase& c : cases) {
    const auto record = RecordOf(c.channelCount, c.samples);
    const bool modified = record->Modified();
    RecordingSpreadsheet spreadsheet;
    LoggingFeedback feedback(spreadsheet.calls);
    record->ExportToExcel("out.xlsx", c.locale, spreadsheet, feedback);
    Calls expected = {"BeginBusy", "Start", "AddWorkbook"};
    expected.insert(expected.end(), c.cells.begin(), c.cells.end());
    expected.insert(expected.end(), {"SaveAs out.xlsx", "Quit", "EndBusy"});
    EXPECT_EQ(spreadsheet.calls, expected) << c.name;
    EXPECT_EQ(record->Modified(), modified) << c.name;
  }
}

TEST(TableWorkbookExport, SetsEveryCellAsTextRowByRow) {
  RecordingSpreadsheet spreadsheet;
  LoggingFeedback feedback(spreadsheet.calls);
  ExportTableToExcel(
      "t.xlsx",
      VectorTable(std::vector<std::vector<std::string>>{{"No.", "    X [mT]"}, {"1", ""}}),
      spreadsheet, feedback);
  EXPECT_EQ(spreadsheet.calls,
            (Calls{"BeginBusy", "Start", "AddWorkbook", "Cell 1 1 No.", "Cell 1 2     X [mT]",
                   "Cell 2 1 1", "Cell 2 2 ", "SaveAs t.xlsx", "Quit", "EndBusy"}));
}

TEST(WorkbookExportFailure, SpreadsheetThatCannotStartIsReportedAndNothingElseHappens) {
  const auto record = RecordOf(1, {At(0, 1)});
  RecordingSpreadsheet spreadsheet;
  spreadsheet.refuseStart = true;
  LoggingFeedback feedback(spreadsheet.calls);
  record->ExportToExcel("out.xlsx", Dot, spreadsheet, feedback);
  const Calls expected = {"BeginBusy", "Start", "EndBusy", "Message Can''t open Excel"};
  EXPECT_EQ(spreadsheet.calls, expected);

  spreadsheet.calls.clear();
  ExportTableToExcel("t.xlsx", ManualTable(), spreadsheet, feedback);
  EXPECT_EQ(spreadsheet.calls, expected);
}

TEST(WorkbookExportFailure, SaveErrorReachesTheCallerAfterQuitAndCursorRestore) {
  const auto record = RecordOf(1, {At(0, 1)});
  RecordingSpreadsheet spreadsheet;
  spreadsheet.failSave = true;
  LoggingFeedback feedback(spreadsheet.calls);
  EXPECT_THROW(record->ExportToExcel("out.xlsx", Dot, spreadsheet, feedback), SpreadsheetError);
  ASSERT_GE(spreadsheet.calls.size(), 3u);
  EXPECT_EQ(Calls(spreadsheet.calls.end() - 3, spreadsheet.calls.end()),
            (Calls{"SaveAs out.xlsx", "Quit", "EndBusy"}));
}

}  // namespace
