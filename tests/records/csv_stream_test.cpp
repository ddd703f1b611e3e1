#include "records/csv_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "export_test_support.h"

namespace {

using namespace export_test;

class CsvStreamTest : public ExportTest {};

long Lines(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

TEST_F(CsvStreamTest, EveryLineIsInTheFileAsSoonAsItIsAppendedWithoutALimit) {
  const std::string path = PathOf("stream.csv");
  WriteAll(path, "an older file\n");
  CsvStream stream(1);
  // Nothing is replaced before the first sample, and the once-a-second sync that a recording
  // makes while it waits for the meter is no failure.
  EXPECT_TRUE(stream.Sync());
  EXPECT_FALSE(stream.Failed());
  EXPECT_EQ(ReadAll(path), "an older file\n");
  ASSERT_TRUE(stream.Start(path, At(0, 1.5)));
  EXPECT_EQ(ReadAll(path).substr(0, 20), "time,elapsed_s,x_mT\n");
  EXPECT_EQ(Lines(ReadAll(path)), 2);

  // More than a record holds, each line readable by another reader at once.
  const int more = tdatarec::Capacity + 100;
  for (int i = 1; i <= more; ++i) {
    ASSERT_TRUE(stream.Append(At(i * 0.25, i)));
    if (i == 3 || i == more) {
      const std::string text = ReadAll(path);
      EXPECT_EQ(Lines(text), i + 2);
      EXPECT_EQ(text.substr(text.rfind(',', text.size() - 2)), "," + std::to_string(i) + "\n");
    }
  }
  EXPECT_TRUE(stream.Sync());
  EXPECT_TRUE(stream.Close());
  EXPECT_EQ(stream.Written(), more + 1);
  EXPECT_EQ(Entries(), std::vector<std::string>{"stream.csv"});
}

// The x values of the data rows, in file order.
std::vector<std::string> XValues(const std::string& text) {
  std::vector<std::string> values;
  for (std::size_t at = text.find('\n') + 1; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string row = text.substr(at, end - at);
    const std::size_t x = row.find(',', row.find(',') + 1) + 1;
    values.push_back(row.substr(x, row.find(',', x) - x));
    at = end + 1;
  }
  return values;
}

TEST_F(CsvStreamTest, AFullDiskCutsBackToAWholeLineAndTheStreamResumesWhenThereIsRoom) {
  const std::string path = PathOf("full.csv");
  CsvStream stream(3);
  ASSERT_TRUE(stream.Start(path, At(0, 1, 2, 3)));
  int appended = 0;
  {
    const FileSizeLimit limit(300);
    for (;;) {
      ++appended;
      if (!stream.Append(At(appended, appended, -2.5, 3))) break;
      ASSERT_LT(appended, 100);
      if (appended == 2) {
        ASSERT_TRUE(stream.Sync());
      }
    }
    EXPECT_EQ(stream.Error(), EFBIG);
    // Cut back to the last synced line, never a torn one, and nothing is lost meanwhile.
    const std::string text = ReadAll(path);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(XValues(text), (std::vector<std::string>{"1", "1", "2"}));
    ++appended;
    EXPECT_FALSE(stream.Append(At(appended, appended)));
    EXPECT_FALSE(stream.Retry());
    EXPECT_EQ(ReadAll(path), text);
  }
  // Room again: every sample from the first one not written, in order, each once.
  EXPECT_TRUE(stream.Retry());
  EXPECT_FALSE(stream.Failed());
  ++appended;
  EXPECT_TRUE(stream.Append(At(appended, appended)));
  EXPECT_TRUE(stream.Close());
  std::vector<std::string> expected = {"1"};
  for (int i = 1; i <= appended; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(XValues(ReadAll(path)), expected);
  EXPECT_EQ(stream.Written(), appended + 1);
}

// Each row's fields after time and elapsed_s, the header whole.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    const std::string row = text.substr(at, end - at);
    rows.push_back(rows.empty() ? row : row.substr(row.find(',', row.find(',') + 1) + 1));
    at = end + 1;
  }
  return rows;
}

// A zero taken in mid-recording gives the file the reference columns: the rows before it and
// after the zero is taken off have them empty. Also when the disk is full as the zero comes: the
// file stays as it was until there is room.
TEST_F(CsvStreamTest, AZeroInMidRecordingGivesTheFileReferenceColumns) {
  const FieldReference reference{2, 3, 6, 7};
  const std::vector<std::string> expected = {
      "time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT,ref_x_mT,ref_y_mT,ref_z_mT,ref_magnitude_mT",
      "3,4,12,13,,,,",
      "2,3,6,7,,,,",
      "1,4,8,9,,,,",
      "2,6,9,11,2,3,6,7",
      "4,4,7,9,2,3,6,7",
      "3,4,12,13,,,,"};
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full);
    const std::string path = PathOf(full ? "full.csv" : "zero.csv");
    CsvStream stream(3);
    ASSERT_TRUE(stream.Start(path, At(0, 3, 4, 12)));
    ASSERT_TRUE(stream.Append(At(1, 2, 3, 6)));
    ASSERT_TRUE(stream.Sync());
    ASSERT_TRUE(stream.Append(At(2, 1, 4, 8)));  // not yet synced when the zero comes
    if (full) {
      const std::string before = ReadAll(path);
      const FileSizeLimit limit(before.size());
      EXPECT_FALSE(stream.Append(At(3, 2, 6, 9), reference));
      EXPECT_FALSE(stream.Append(At(4, 4, 4, 7), reference));
      EXPECT_FALSE(stream.Retry());
      EXPECT_EQ(ReadAll(path), before);
    } else {
      EXPECT_TRUE(stream.Append(At(3, 2, 6, 9), reference));
      EXPECT_TRUE(stream.Append(At(4, 4, 4, 7), reference));
    }
    EXPECT_TRUE(stream.Retry());
    EXPECT_TRUE(stream.Append(At(5, 3, 4, 12)));
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(Rows(ReadAll(path)), expected);
    EXPECT_EQ(stream.Written(), 6);
  }
  // A zero from the first sample on needs no rewrite: the header has the columns at once.
  const std::string path = PathOf("first.csv");
  CsvStream one(1);
  ASSERT_TRUE(one.Start(path, At(0, 0.5), reference));
  ASSERT_TRUE(one.Append(At(1, 1.5)));
  EXPECT_TRUE(one.Close());
  EXPECT_EQ(Rows(ReadAll(path)),
            (std::vector<std::string>{"time,elapsed_s,x_mT,ref_x_mT", "0.5,2", "1.5,"}));
}

TEST_F(CsvStreamTest, AStartOnAFullDiskIsRetriedWithEverySampleSinceTheFirst) {
  const std::string path = PathOf("late.csv");
  WriteAll(path, "older\n");
  CsvStream stream(1);
  {
    const FileSizeLimit limit(10);
    EXPECT_FALSE(stream.Start(path, At(0, 1)));
    EXPECT_FALSE(stream.Append(At(1, 2)));
    EXPECT_FALSE(stream.Retry());
  }
  EXPECT_EQ(ReadAll(path), "older\n");
  EXPECT_TRUE(stream.Retry());
  EXPECT_TRUE(stream.Close());
  EXPECT_EQ(XValues(ReadAll(path)), (std::vector<std::string>{"1", "2"}));
}

TEST_F(CsvStreamTest, AStartThatCannotWriteLeavesTheOlderFile) {
  const std::string path = PathOf("kept.csv");
  WriteAll(path, "older\n");
  CsvStream stream(1);
  {
    const FileSizeLimit limit(10);
    EXPECT_FALSE(stream.Start(path, At(0, 1)));
  }
  EXPECT_NE(stream.Error(), 0);
  EXPECT_FALSE(stream.Started());
  EXPECT_EQ(ReadAll(path), "older\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.csv"});

  CsvStream nowhere(1);
  EXPECT_FALSE(nowhere.Start(PathOf("missing/folder.csv"), At(0, 1)));
}

TEST_F(CsvStreamTest, CloseSaysSoWhenTheFileLostItsName) {
  const std::string path = PathOf("gone.csv");
  CsvStream stream(1);
  ASSERT_TRUE(stream.Start(path, At(0, 1)));
  ASSERT_TRUE(stream.Append(At(1, 2)));
  fs::remove(path);
  EXPECT_FALSE(stream.Close());
  EXPECT_EQ(stream.Error(), ENOENT);
}

}  // namespace
