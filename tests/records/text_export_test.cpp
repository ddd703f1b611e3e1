/*
 * Exports records and plain tables as tab-separated text and compares the files with literals,
 * which pins separators, padding and CRLF line ends. Records show times counted from their first
 * sample, while table cells are written as they stand. The failure tests provoke a missing
 * directory and a size limit, then check the error text and what is left in the test's directory.
 */
#include "records/text_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_test_support.h"
#include "records/datarec.h"

namespace {

using namespace export_test;

struct RecordCase {
  const char* name;
  int channelCount;
  std::vector<TSample> samples;
  LocaleSeparators locale;
  std::string expected;
};

class RecordTextExport : public ExportTest {};

TEST_F(RecordTextExport, WritesHeaderAndOneLinePerSampleByteForByte) {
  // 1.2504 s rounds down to 1.250 and 1.2506 s up to 1.251; 25 h shows as 1 h because only the
  // time of day is written. With channel count 0 the header still names three axes, but the rows
  // hold the time alone.
  const RecordCase cases[] = {
      {"empty", 3, {}, Dot, "Time\tX\tY\tZ\r\n"},
      {"one axis",
       1,
       {At(0, 12.34), At(1.25, -0.5)},
       Dot,
       "Time\tX\r\n"
       "00:00:00.000\t 1.23400000000000E+0001\r\n"
       "00:00:01.250\t-5.00000000000000E-0001\r\n"},
      {"three axes, rounding, next day, unreadable value",
       3,
       {At(0, 1, 2, 3), At(1.2504, 0, -0.05, 1999), At(1.2506, 9999999, 0, 0),
        At(25 * 3600.0, -1, -2, -3)},
       Comma,
       "Time\tX\tY\tZ\r\n"
       "00.00.00.000\t 1.00000000000000E+0000\t 2.00000000000000E+0000\t 3.00000000000000E+0000\r\n"
       "00.00.01.250\t 0.00000000000000E+0000\t-5.00000000000000E-0002\t 1.99900000000000E+0003\r\n"
       "00.00.01.251\t 9.99999900000000E+0006\t 0.00000000000000E+0000\t 0.00000000000000E+0000\r\n"
       "01.00.00.000\t-1.00000000000000E+0000\t-2.00000000000000E+0000\t-3.00000000000000E+"
       "0000\r\n"},
      {"channel count 0",
       0,
       {At(0, 5), At(2, 6)},
       Dot,
       "Time\tX\tY\tZ\r\n00:00:00.000\r\n00:00:02.000\r\n"},
  };
  for (const RecordCase& c : cases) {
    const auto record = RecordOf(c.channelCount, c.samples);
    const bool modified = record->Modified();
    const std::string path = PathOf("record.txt");
    record->ExportToText(path, c.locale);
    EXPECT_EQ(ReadAll(path), c.expected) << c.name;
    EXPECT_EQ(record->Modified(), modified) << c.name;
  }
}

TEST_F(RecordTextExport, TimesAreRelativeToTheOldestSampleOfAFullRecord) {
  auto record = RecordOf(1, {});
  // The <= adds one sample more than fits, which pushes out sample 0. The last sample, at 21600 s,
  // is then 21599 s after the new first one and shows as 05:59:59.
  for (int i = 0; i <= tdatarec::Capacity; ++i) record->AddSample(At(i, i));
  record->ExportToText(PathOf("full.txt"), Dot);
  const std::string text = ReadAll(PathOf("full.txt"));
  // Sample 0 was dropped, so the former sample 1 starts the time line.
  EXPECT_EQ(text.substr(0, 46), "Time\tX\r\n00:00:00.000\t 1.00000000000000E+0000\r\n");
  // A one-axis row has 38 characters: 12 for the time, a tab, 23 for the value and CR LF.
  EXPECT_EQ(text.substr(text.size() - 38), "05:59:59.000\t 2.16000000000000E+0004\r\n");
}

class TableTextExport : public ExportTest {};

TEST_F(TableTextExport, WritesEveryRowAndCellIncludingEmptyOnes) {
  ExportTableToText(PathOf("table.txt"), ManualTable());
  // Each row keeps its seven tabs, even where the cells at its end are empty, and blanks in front
  // of a text stay.
  EXPECT_EQ(
      ReadAll(PathOf("table.txt")),
      "No.\t    X [mT]\t    Y [mT]\t    Z [mT]\t    Tag 1\t    Tag 2\t    Tag 3\t    Tag 4\r\n"
      "1\t+12,279\t-0,500\t\tcoil A\t\t\t\r\n"
      "2\t\t\t\t\t\t\t note\r\n");
}

TEST_F(TableTextExport, KeepsUtf8BytesAsTheyAre) {
  ExportTableToText(PathOf("utf8.txt"),
                    VectorTable(std::vector<std::vector<std::string>>{{"Größe", "µT"}}));
  EXPECT_EQ(ReadAll(PathOf("utf8.txt")), "Größe\tµT\r\n");
}

class TextExportFailure : public ExportTest {};

TEST_F(TextExportFailure, FileThatCannotBeCreatedIsReportedWithItsReason) {
  const std::string path = PathOf("missing/table.txt");
  try {
    ExportTableToText(path, ManualTable());
    FAIL() << "the export reported success";
  } catch (const ExportWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot save " + path + ": no such file or directory");
  }
  EXPECT_TRUE(Entries().empty());
}

TEST_F(TextExportFailure, WriteErrorReportsTheFileAndKeepsTheEarlierFile) {
  const std::string path = PathOf("record.txt");
  WriteAll(path, "earlier export\r\n");
  auto record = RecordOf(3, {});
  // A row takes 86 bytes, 12 for the time, 24 for each of three values and 2 for the line end, so
  // 1001 rows far exceed the 4096 allowed.
  for (int i = 0; i < 1000; ++i) record->AddSample(At(i, i, -i, 0.5 * i));
  record->AddSample(At(1000, 1));
  const bool modified = record->Modified();
  try {
    const FileSizeLimit limit(4096);
    record->ExportToText(path, Dot);
    FAIL() << "the export reported success";
  } catch (const ExportWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot save " + path + ": file too large");
  }
  EXPECT_EQ(ReadAll(path), "earlier export\r\n");
  // No partly written file may stay beside the earlier one.
  EXPECT_EQ(Entries(), std::vector<std::string>{"record.txt"});
  EXPECT_EQ(record->Modified(), modified);
}

}  // namespace
