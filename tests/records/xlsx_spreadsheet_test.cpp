#include "records/xlsx_spreadsheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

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
  const Case cases[] = {
      {"12,34", ',', 12.34},
      {"12.34", '.', 12.34},
      {"-0,5", ',', -0.5},
      {"+12,279", ',', 12.279},
      {"9999999", ',', 9999999},
      {"1E-5", '.', 1e-5},
      {"-2,5E20", ',', -2.5e20},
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
  static bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
  }
};

TEST_F(XlsxExport, RecordWorkbookHoldsHeadingTextsAndNumbers) {
  auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
  record->AddSample(At(0, 12.34, -0.5, 9999999));
  record->AddSample(At(1.25, 0, 1999, 0.00001));
  const LocaleSeparators comma{',', ':'};
  XlsxSpreadsheet spreadsheet(comma);
  std::vector<std::string> log;
  LoggingFeedback feedback(log);
  const std::string path = PathOf("record.xlsx");
  record->ExportToExcel(path, comma, spreadsheet, feedback);

  ASSERT_EQ(std::system(("unzip -tq '" + path + "' >/dev/null").c_str()), 0);
  EXPECT_TRUE(Contains(Unzip(path, "xl/workbook.xml"), "<sheet name=\"Sheet1\""));
  const std::string sheet = Unzip(path, "xl/worksheets/sheet1.xml");
  for (const char* cell :
       {"<c r=\"A1\" t=\"inlineStr\"><is><t>Time</t></is></c>",
        "<c r=\"D1\" t=\"inlineStr\"><is><t>Z</t></is></c>",
        "<c r=\"A3\" t=\"inlineStr\"><is><t>00:00:01.250</t></is></c>", "<c r=\"B2\"><v>12.34</v>",
        "<c r=\"C2\"><v>-0.5</v>", "<c r=\"D2\"><v>9999999</v>", "<c r=\"C3\"><v>1999</v>",
        "<c r=\"D3\"><v>1E-05</v>"}) {
    EXPECT_TRUE(Contains(sheet, cell)) << cell << "\nin\n" << sheet;
  }
  EXPECT_EQ(log, (std::vector<std::string>{"BeginBusy", "EndBusy"}));
  EXPECT_EQ(Entries(), std::vector<std::string>{"record.xlsx"});
}

TEST_F(XlsxExport, TableTextsThatAreNumbersInTheLocaleBecomeNumbers) {
  XlsxSpreadsheet spreadsheet(LocaleSeparators{',', ':'});
  std::vector<std::string> log;
  LoggingFeedback feedback(log);
  const std::string path = PathOf("table.xlsx");
  ExportTableToExcel(path, ManualTable(), spreadsheet, feedback);
  const std::string sheet = Unzip(path, "xl/worksheets/sheet1.xml");
  for (const char* cell : {"<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">    X [mT]",
                           "<c r=\"A2\"><v>1</v>", "<c r=\"B2\"><v>12.279</v>",
                           "<c r=\"C2\"><v>-0.5</v>", "<is><t>coil A</t></is>"}) {
    EXPECT_TRUE(Contains(sheet, cell)) << cell << "\nin\n" << sheet;
  }
  EXPECT_FALSE(Contains(sheet, "r=\"D2\"")) << "an empty cell is written";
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
    const FileSizeLimit limit(8192);
    EXPECT_THROW(record->ExportToExcel(path, LocaleSeparators{}, spreadsheet, feedback),
                 SpreadsheetError);
  }
  EXPECT_TRUE(ReadAll(path) == "earlier workbook") << "the earlier file was replaced";
  EXPECT_EQ(Entries(), std::vector<std::string>{"record.xlsx"});
  EXPECT_EQ(log.back(), "EndBusy");

  EXPECT_THROW(
      record->ExportToExcel(PathOf("missing/r.xlsx"), LocaleSeparators{}, spreadsheet, feedback),
      SpreadsheetError);
}

}  // namespace
