/*
 * Builds workbooks through the spreadsheet writer and reads them with other programs: openpyxl, by
 * way of a script, for cells, formats and charts, and unzip for the raw sheet XML. The number
 * parser is tested by itself, since a table's text becomes a number only when it fits the locale.
 * The record and table exports run through the writer with a feedback that logs the busy calls.
 * The last tests cut the write short with a file size limit and require a SpreadsheetError, with
 * the earlier file still in place.
 */
#include "records/xlsx_spreadsheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "records/datarec.h"
#include "records/excel_export.h"

namespace {

using namespace export_test;

TEST(CellNumber, ReadsOnlyWholeNumbersWithTheLocaleSeparator) {
  struct Case {
    const char* text;
    char decimal;
    std::optional<double> number;
  };
  // A sign, a bare separator at either end and an exponent are accepted, but there has to be a
  // digit in the mantissa and, after an E, in the exponent. Blanks around the number, a second
  // separator, the other locale's separator, hex, NAN and INF leave it text, and so does 1E999,
  // which no double can hold.
  const Case cases[] = {
      {"12,34", ',', 12.34},
      {"12.34", '.', 12.34},
      {"-0,5", ',', -0.5},
      {"+12,279", ',', 12.279},
      {"9999999", ',', 9999999},
      {"1E-5", '.', 1e-5},
      {"-2,5E20", ',', -2.5e20},
      {"1E5", '.', 1e5},
      {"2,5e+3", ',', 2500},
      {",5", ',', 0.5},
      {"7,", ',', 7},
      {"12.34", ',', std::nullopt},
      {"12,34", '.', std::nullopt},
      {"1,2,3", ',', std::nullopt},
      {"", '.', std::nullopt},
      {" 12", '.', std::nullopt},
      {"12 ", '.', std::nullopt},
      {"-", '.', std::nullopt},
      {",", ',', std::nullopt},
      {"E5", '.', std::nullopt},
      {"1E", '.', std::nullopt},
      {"1E+", '.', std::nullopt},
      {"1E999", '.', std::nullopt},
      {"NAN", '.', std::nullopt},
      {"INF", '.', std::nullopt},
      {"0x1A", '.', std::nullopt},
      {"00:00:01.250", '.', std::nullopt},
      {"    X [mT]", '.', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellNumber(c.text, c.decimal), c.number) << '"' << c.text << "\" " << c.decimal;
  }
}

class XlsxExport : public ExportTest {
 protected:
  // A member of the workbook's zip archive, read with unzip; empty when it is not there.
  static std::string Unzip(const std::string& archive, const std::string& member) {
    // The messages of unzip are thrown away, so a missing member gives an empty string and not an
    // error text.
    const std::string command = "unzip -p '" + archive + "' '" + member + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buf[4096];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      pclose(pipe);
    }
    return out;
  }
  // What openpyxl reads in the workbook: its sheets, the first sheet's cell types and number
  // formats, the given cells and the charts (see read_workbook.py).
  static std::string ReadBack(const std::string& path, const std::vector<std::string>& cells) {
    std::string command = "/usr/bin/python3 '" READ_WORKBOOK_SCRIPT "' '" + path + "'";
    for (const std::string& cell : cells) command += " " + cell;
    std::string out;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
      char buf[4096];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
      pclose(pipe);
    }
    return out;
  }
  static bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
  }
};

TEST_F(XlsxExport, RecordWorkbookHoldsTimesNumbersAndAChartOfThem) {
  struct Case {
    const char* name;
    int channelCount;
    std::vector<TSample> samples;
    std::vector<std::string> cells;  // cells to read back
    std::string expected;            // what openpyxl reads
  };
  std::vector<TSample> full;
  // Sample i lands in row i + 2, below the header and counting from 1, so the last of 21600
  // samples is in row 21601. Its time is 21599 * 0.2 s = 4319.8 s, the 4319800 ms expected below.
  for (int i = 0; i < tdatarec::Capacity; ++i) full.push_back(At(i * 0.2, i, -i * 0.5, 1.25));
  // Titled with the file's name and the first sample's date-time, the time axis along the bottom.
  const std::string chartOf3 =
      "chart scatterChart lineMarker Time mT hh:mm:ss\n"
      "title record  2023-03-15 06:00:00 | x axis crosses min\n"
      "series Sheet1!$B$1 Sheet1!$A$2:$A$%1 Sheet1!$B$2:$B$%1 008000 None\n"
      "series Sheet1!$C$1 Sheet1!$A$2:$A$%1 Sheet1!$C$2:$C$%1 FF0000 None\n"
      "series Sheet1!$D$1 Sheet1!$A$2:$A$%1 Sheet1!$D$2:$D$%1 0000FF None\n";
  // Puts the last data row into every %1 of the series ranges. The row text holds no %1, so each
  // pass removes one and the loop ends.
  const auto chartTo = [&](const std::string& lastRow) {
    std::string text = chartOf3;
    for (auto at = text.find("%1"); at != std::string::npos; at = text.find("%1")) {
      text.replace(at, 2, lastRow);
    }
    return text;
  };
  // Each expected text is the script's whole output, so an extra sheet, cell type or chart fails
  // as well. An empty record has no first sample and hence no date in the chart title. In the
  // three-axis case the time of -0.5 s is written as a text without its sign, so column A counts 3
  // dates and 1 string.
  const Case cases[] = {
      {"empty",
       3,
       {},
       {"A1", "D1"},
       "sheets Sheet1 Chart (chart)\n"
       "size 1 4\n"
       "cell A1 s 'Time' General\n"
       "cell D1 s 'Z' General\n"
       // no data rows: the series cover the first one, which is empty
       "chart scatterChart lineMarker Time mT hh:mm:ss\n"
       "title record | x axis crosses min\n"
       "series Sheet1!$B$1 Sheet1!$A$2 Sheet1!$B$2 008000 None\n"
       "series Sheet1!$C$1 Sheet1!$A$2 Sheet1!$C$2 FF0000 None\n"
       "series Sheet1!$D$1 Sheet1!$A$2 Sheet1!$D$2 0000FF None\n"},
      {"one axis",
       1,
       {At(0, 12.34), At(1.25, -0.5), At(3723.5, 9999999)},
       {"A1", "B1", "A2", "A3", "A4", "B2", "B3", "B4"},
       "sheets Sheet1 Chart (chart) Chart data (hidden)\n"
       "size 4 2\n"
       "column A d hh:mm:ss.000 3\n"
       "column B n General 3\n"
       "width A 13.7109375\n"
       "cell A1 s 'Time' General\n"
       "cell B1 s 'X' General\n"
       "cell A2 d 0.000ms hh:mm:ss.000\n"
       "cell A3 d 1250.000ms hh:mm:ss.000\n"
       "cell A4 d 3723500.000ms hh:mm:ss.000\n"
       "cell B2 n 12.34 General\n"
       "cell B3 n -0.5 General\n"
       "cell B4 n 9999999 General\n"
       // The unreadable reading keeps its cell; the line plots a hidden copy without it.
       "hidden Chart data A d 3 B empty 1 n 2\n"
       "chart scatterChart lineMarker Time mT hh:mm:ss\n"
       "title record  2023-03-15 06:00:00 | x axis crosses min\n"
       "series Sheet1!$B$1 'Chart data'!$A$2:$A$4 'Chart data'!$B$2:$B$4 008000 None\n"},
      // Uneven times, and one before the first sample (the clock set back), which stays text.
      {"three axes",
       3,
       {At(0, 1.5, -2, 3), At(0.25, 0, 1999, 0.00001), At(7.125, 4, 5, 6), At(-0.5, 7, 8, 9)},
       {"A3", "A4", "A5", "C3", "D3"},
       "sheets Sheet1 Chart (chart)\n"
       "size 5 4\n"
       "column A d hh:mm:ss.000 3 s General 1\n"
       "column B n General 4\n"
       "column C n General 4\n"
       "column D n General 4\n"
       "width A 13.7109375\n"
       "cell A3 d 250.000ms hh:mm:ss.000\n"
       "cell A4 d 7125.000ms hh:mm:ss.000\n"
       "cell A5 s '00:00:00.500' General\n"
       "cell C3 n 1999 General\n"
       "cell D3 n 1e-05 General\n" +
           chartTo("5")},
      {"full record",
       3,
       full,
       {"A21601", "B21601"},
       "sheets Sheet1 Chart (chart)\n"
       "size 21601 4\n"
       "column A d hh:mm:ss.000 21600\n"
       "column B n General 21600\n"
       "column C n General 21600\n"
       "column D n General 21600\n"
       "width A 13.7109375\n"
       "cell A21601 d 4319800.000ms hh:mm:ss.000\n"
       "cell B21601 n 21599 General\n" +
           chartTo("21601")},
  };
  const LocaleSeparators comma{',', ':'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = RecordOf(c.channelCount, c.samples);
    XlsxSpreadsheet spreadsheet(comma);
    std::vector<std::string> log;
    LoggingFeedback feedback(log);
    // Every case writes to the same path, so from the second one on the export also replaces an
    // existing file.
    const std::string path = PathOf("record.xlsx");
    record->ExportToExcel(path, comma, spreadsheet, feedback);
    EXPECT_EQ(ReadBack(path, c.cells), c.expected);
    EXPECT_EQ(log, (std::vector<std::string>{"BeginBusy", "EndBusy"}));
    EXPECT_EQ(Entries(), std::vector<std::string>{"record.xlsx"});
  }
}

// A chart that names no number format for its x axis keeps the spreadsheet's General.
TEST_F(XlsxExport, ChartWithoutAnXFormatKeepsGeneral) {
  XlsxSpreadsheet spreadsheet(LocaleSeparators{});
  // The writer is driven by hand here: start, add a workbook, fill the cells, add the chart that
  // refers to them, save, quit.
  ASSERT_TRUE(spreadsheet.Start());
  spreadsheet.AddWorkbook();
  spreadsheet.SetCellValue(1, 1, "distance");
  spreadsheet.SetCellValue(1, 2, "field");
  for (int row = 2; row <= 4; ++row) {
    // Cells are set as texts. 100 / row is an integer division giving 50, 33 and 25, so no text
    // needs a decimal separator.
    spreadsheet.SetCellValue(row, 1, std::to_string(row * 5));
    spreadsheet.SetCellValue(row, 2, std::to_string(100 / row));
  }
  // Rows 2 to 4 of columns 1 and 2 come back as $A$2:$A$4 and $B$2:$B$4, and the colour 0x123456
  // as its hex digits.
  spreadsheet.AddChartSheet(
      WorkbookChart{"Plot", 1, 2, 4, {ChartSeries{1, 2, 0x123456}}, "cm", "mT", ""});
  const std::string path = PathOf("plain.xlsx");
  spreadsheet.SaveFirstWorkbookAs(path);
  spreadsheet.Quit();
  const std::string read = ReadBack(path, {});
  EXPECT_TRUE(Contains(read, "chart scatterChart lineMarker cm mT General\n")) << read;
  EXPECT_TRUE(Contains(read, "series Sheet1!$B$1 Sheet1!$A$2:$A$4 Sheet1!$B$2:$B$4 123456 None\n"))
      << read;
}

TEST_F(XlsxExport, TableTextsThatAreNumbersInTheLocaleBecomeNumbers) {
  XlsxSpreadsheet spreadsheet(LocaleSeparators{',', ':'});
  std::vector<std::string> log;
  LoggingFeedback feedback(log);
  const std::string path = PathOf("table.xlsx");
  ExportTableToExcel(path, ManualTable(), spreadsheet, feedback);
  // The XML is read directly because it shows what a reader would hide: the mark that preserves
  // leading blanks in a text, the full stop in 12.279 whatever the locale, and whether an empty
  // cell is there at all.
  const std::string sheet = Unzip(path, "xl/worksheets/sheet1.xml");
  for (const char* cell : {"<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">    X [mT]",
                           "<c r=\"A2\"><v>1</v>", "<c r=\"B2\"><v>12.279</v>",
                           "<c r=\"C2\"><v>-0.5</v>", "<is><t>coil A</t></is>"}) {
    EXPECT_TRUE(Contains(sheet, cell)) << cell << "\nin\n" << sheet;
  }
  EXPECT_FALSE(Contains(sheet, "r=\"D2\"")) << "an empty cell is written";
  // Typed texts stay what they are: no time cells, no chart.
  EXPECT_EQ(ReadBack(path, {}).substr(0, 21), "sheets Sheet1\nsize 3 ");
  EXPECT_FALSE(Contains(ReadBack(path, {}), "hh:mm"));
}

TEST_F(XlsxExport, FailedSaveKeepsTheEarlierFileAndLeavesNothingBehind) {
  const std::string path = PathOf("record.xlsx");
  WriteAll(path, "earlier workbook");
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  for (int i = 0; i < 2000; ++i) record->AddSample(At(i, i * 0.37, -i * 1.1, i * 12.5));
  XlsxSpreadsheet spreadsheet(LocaleSeparators{});
  std::vector<std::string> log;
  LoggingFeedback feedback(log);
  {
    // The inner block ends the limit's life before the checks below read the file and list the
    // directory.
    const FileSizeLimit limit(8192);
    EXPECT_THROW(record->ExportToExcel(path, LocaleSeparators{}, spreadsheet, feedback),
                 SpreadsheetError);
  }
  // Compared with == inside EXPECT_TRUE, so a failure doesn't print a whole binary workbook.
  EXPECT_TRUE(ReadAll(path) == "earlier workbook") << "the earlier file was replaced";
  EXPECT_EQ(Entries(), std::vector<std::string>{"record.xlsx"});
  // EndBusy has to come on the failing path too, or the busy state would stay on.
  EXPECT_EQ(log.back(), "EndBusy");

  // The same writer is used again after a failed save, and a missing directory has to end in the
  // same kind of error.
  EXPECT_THROW(
      record->ExportToExcel(PathOf("missing/r.xlsx"), LocaleSeparators{}, spreadsheet, feedback),
      SpreadsheetError);
}

// The disk fills up while the sheet's very last bytes are written: every row is there, but the
// sheet does not end. The workbook would not open, so the save fails.
TEST_F(XlsxExport, SheetCutOffAfterItsLastRowIsAFailedSave) {
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  for (int i = 0; i < 2000; ++i) record->AddSample(At(i, 1, 2, 3));
  XlsxSpreadsheet spreadsheet(LocaleSeparators{});
  std::vector<std::string> log;
  LoggingFeedback feedback(log);
  const std::string whole = PathOf("whole.xlsx");
  // A first save without a limit gives the sheet's exact length. The second save of the same
  // samples has to produce the same sheet, so the cut can be placed to the byte.
  record->ExportToExcel(whole, LocaleSeparators{}, spreadsheet, feedback);
  const std::string sheet = Unzip(whole, "xl/worksheets/sheet1.xml");
  ASSERT_TRUE(sheet.ends_with("</worksheet>")) << sheet.substr(sheet.size() - 100);
  // The limit cuts the sheet inside its closing tag; the packed workbook is far smaller.
  const std::string path = PathOf("record.xlsx");
  WriteAll(path, "earlier workbook");
  {
    // The closing tag has 12 characters, so taking off 5 leaves its first 7 in the file and every
    // row before it whole.
    const FileSizeLimit limit(sheet.size() - 5);
    EXPECT_THROW(record->ExportToExcel(path, LocaleSeparators{}, spreadsheet, feedback),
                 SpreadsheetError);
  }
  EXPECT_TRUE(ReadAll(path) == "earlier workbook") << "the earlier file was replaced";
}

}  // namespace
