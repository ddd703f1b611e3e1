/*
 * Writes one small record through each entry of the format table and hands the file to a checker
 * chosen by extension: the raw record is loaded back, the text is compared line by line, and the
 * workbook and CSV go through Python scripts whose output is checked. The table drives the loop,
 * so the map of checkers has to cover every extension it holds. After each write the test also
 * looks at the feedback log and the record's modified flag. A second test covers the choice of a
 * format by file name and the refusal text.
 */
#include "records/record_formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export_test_support.h"
#include "records/xlsx_spreadsheet.h"

namespace {

using export_test::At;
using export_test::Comma;

// What a program other than the writer reads in the file: lines of text.
std::string ReadWithCommand(const std::string& command) {
  // Standard error is merged into the result, so a script's traceback shows up in the failure
  // message. If the pipe can't be opened, the result stays empty and the caller's comparisons
  // fail.
  std::string out;
  if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << out;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Splits at the line feed only, so a carriage return stays at the end of its line and the .txt
  // check can require it. A final line feed adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class RecordFormatsTest : public export_test::ExportTest {};

// Every kind in the table writes a small record that a reader of its own reads back; a kind
// without a reader here fails until one is added.
TEST_F(RecordFormatsTest, EveryKindWritesWhatAnIndependentReaderReadsBack) {
  // 49.36 is four times 12.34, so the two doubles share a mantissa and their exponents differ by
  // two, as the CSV check shows in hex.
  const std::vector<TSample> samples = {At(0, 0, -0.5, 9999999), At(0.25, 12.34, -0.5, 9999999),
                                        At(1, 49.36, -0.5, 9999999)};
  using Reader = std::function<void(const std::string& path)>;
  const std::map<std::string, Reader> readers = {
      {".ivx",
       [&](const std::string& path) {
         const auto loaded = tdatarec::LoadFromFile(path);
         ASSERT_EQ(loaded->ChannelCount(), 3);
         ASSERT_EQ(loaded->Count(), 3);
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(loaded->Sample(i).DateTime, samples[i].DateTime);
           for (int axis = 0; axis < 3; ++axis) {
             EXPECT_EQ(loaded->Sample(i).Value[axis], samples[i].Value[axis]);
           }
         }
       }},
      {".txt",
       [&](const std::string& path) {
         // The time separator of the decimal-comma locale; the values keep their full stop.
         EXPECT_EQ(Lines(ReadAll(path)),
                   (std::vector<std::string>{
                       "Time\tX\tY\tZ\r",
                       "00.00.00.000\t 0.00000000000000E+0000\t-5.00000000000000E-0001\t "
                       "9.99999900000000E+0006\r",
                       "00.00.00.250\t 1.23400000000000E+0001\t-5.00000000000000E-0001\t "
                       "9.99999900000000E+0006\r",
                       "00.00.01.000\t 4.93600000000000E+0001\t-5.00000000000000E-0001\t "
                       "9.99999900000000E+0006\r"}));
       }},
      {".xlsx",
       [&](const std::string& path) {
         // Row 1 is the header, so B3 is x of the second sample and C4 is y of the third.
         const std::string read = ReadWithCommand(std::string(PYTHON3 " '") + READ_WORKBOOK_SCRIPT +
                                                  "' '" + path + "' B3 C4");
         EXPECT_NE(read.find("size 4 4\n"), std::string::npos) << read;
         EXPECT_NE(read.find("cell B3 n 12.34 "), std::string::npos) << read;
         EXPECT_NE(read.find("cell C4 n -0.5 "), std::string::npos) << read;
       }},
      {".csv",
       [&](const std::string& path) {
         const std::vector<std::string> lines = Lines(
             ReadWithCommand(std::string(PYTHON3 " '") + CSV_READBACK_SCRIPT + "' '" + path + "'"));
         ASSERT_EQ(lines.size(), 4u);
         EXPECT_EQ(lines[0], "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT");
         // elapsed_s, x, y, then the unreadable z and the magnitude left empty.
         const auto tail = [](const std::string& line) {
           // Drops everything up to and including the second semicolon.
           std::size_t at = line.find(';');
           return line.substr(line.find(';', at + 1) + 1);
         };
         EXPECT_EQ(tail(lines[1]), "0.000;0x0.0p+0;-0x1.0000000000000p-1;;");
         EXPECT_EQ(tail(lines[2]), "0.250;0x1.8ae147ae147aep+3;-0x1.0000000000000p-1;;");
         EXPECT_EQ(tail(lines[3]), "1.000;0x1.8ae147ae147aep+5;-0x1.0000000000000p-1;;");
       }},
  };

  for (const RecordFormat& format : RecordFormats()) {
    SCOPED_TRACE(format.extension);
    const auto reader = readers.find(format.extension);
    ASSERT_NE(reader, readers.end()) << "no independent reader for this kind of file";
    // Each format gets a new record, as saving the raw file clears the modified flag and would
    // spoil the check for the formats after it.
    auto record = export_test::RecordOf(3, samples);
    const std::string path = PathOf("record" + format.extension);
    XlsxSpreadsheet spreadsheet(Comma);
    std::vector<std::string> log;
    export_test::LoggingFeedback feedback(log);
    format.write(*record, path, {Comma, spreadsheet, feedback});
    // rfind at position 0 matches only an entry that begins with Message.
    for (const std::string& entry : log) EXPECT_EQ(entry.rfind("Message", 0), std::string::npos);
    reader->second(path);
    // Only a raw record file is the record saved.
    EXPECT_EQ(record->Modified(), format.extension != ".ivx");
  }
}

TEST(RecordFormats, AreChosenByExtensionInAnyCaseAndNamedInTheRefusal) {
  ASSERT_EQ(RecordFormats().size(), 4u);
  const struct {
    const char* name;
    const char* extension;  // nullptr: none
  } cases[] = {
      {"a.ivx", ".ivx"},  {"dir.x/A.TXT", ".txt"}, {"b.XlSx", ".xlsx"},    {"c.Csv", ".csv"},
      {"b.xls", nullptr}, {"txt", nullptr},        {"a.ivx.doc", nullptr},
  };
  // Only the last extension counts: the dot in dir.x is passed over, a.ivx.doc is refused, and txt
  // has no dot and so no extension.
  for (const auto& c : cases) {
    const RecordFormat* format = RecordFormatOf(c.name);
    if (c.extension == nullptr) {
      EXPECT_EQ(format, nullptr) << c.name;
    } else {
      ASSERT_NE(format, nullptr) << c.name;
      EXPECT_EQ(format->extension, c.extension) << c.name;
    }
  }
  EXPECT_EQ(UnknownRecordKindText("out/d.doc"),
            "out/d.doc: unknown kind of file (use .ivx, .txt, .xlsx or .csv)");
}

}  // namespace
