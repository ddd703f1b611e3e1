#include "platform/append_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

long OpenDescriptors() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

// A window records to many files in one session: a file that goes without Close(), or that could
// not be opened, must not keep a descriptor.
TEST(AppendFile, LeavesNoDescriptorBehind) {
  const fs::path dir = fs::temp_directory_path() / "ivx_append_file_test";
  fs::create_directories(dir);
  const std::string name = (dir / "lines.csv").string();
  std::ofstream(name) << "header\n";
  const long before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) {
    platform::AppendFile file;
    std::int64_t size = 0;
    ASSERT_EQ(file.Open(name, size), 0);
    EXPECT_EQ(size, 7 + 2 * i);
    EXPECT_EQ(file.Write("x\n", 2), 0);
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  {
    platform::AppendFile folder;
    std::int64_t size = 0;
    EXPECT_NE(folder.Open(dir.string(), size), 0);
    EXPECT_FALSE(folder.IsOpen());
    EXPECT_EQ(OpenDescriptors(), before);
  }
  fs::remove_all(dir);
}

}  // namespace
