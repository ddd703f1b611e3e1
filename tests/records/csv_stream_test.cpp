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
  // Nothing is replaced before the first sample.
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

TEST_F(CsvStreamTest, AFullDiskStopsTheStreamAtAWholeLine) {
  const std::string path = PathOf("full.csv");
  CsvStream stream(3);
  ASSERT_TRUE(stream.Start(path, At(0, 1, 2, 3)));
  {
    const FileSizeLimit limit(300);
    int appended = 0;
    while (stream.Append(At(++appended, 1.25, -2.5, 3))) ASSERT_LT(appended, 100);
    EXPECT_EQ(stream.Error(), EFBIG);
    // Later samples would fit again, but nothing more is written after a torn line.
    EXPECT_FALSE(stream.Append(At(1000, 1)));
  }
  EXPECT_FALSE(stream.Append(At(1001, 1)));
  EXPECT_FALSE(stream.Close());
  const std::string text = ReadAll(path);
  EXPECT_LE(text.size(), 300u);
  // Whatever follows the last line end is a torn line that no reader takes for a sample.
  const std::string whole = text.substr(0, text.rfind('\n') + 1);
  EXPECT_EQ(whole.find("1000"), std::string::npos);
  EXPECT_GE(Lines(whole), 2);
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
