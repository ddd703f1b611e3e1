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
