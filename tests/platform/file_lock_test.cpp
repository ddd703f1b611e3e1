#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace {

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("ivx-file-lock-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    lock_ = (dir_ / "lock").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Whether another holder could take path's lock now.
  static bool Free(const std::string& path) {
    platform::FileLock probe;
    return probe.Take(path, false);
  }

  fs::path dir_;
  std::string lock_;
};

// The lock stays with whoever holds it, through moves, until it is released or dropped; a second
// holder is refused without waiting.
TEST_F(FileLockTest, HeldThroughMovesUntilReleasedOrDropped) {
  const std::string other = (dir_ / "other").string();
  platform::FileLock held;
  ASSERT_TRUE(held.Take(other, false));
  {
    platform::FileLock first;
    ASSERT_TRUE(first.Take(lock_, false));
    EXPECT_TRUE(fs::exists(lock_));
    EXPECT_FALSE(Free(lock_));
    platform::FileLock second(std::move(first));
    EXPECT_TRUE(second.Held());
    // Assigning over a holder drops what it held and keeps the lock moved in.
    held = std::move(second);
  }  // the locks moved from are dropped here
  EXPECT_TRUE(held.Held());
  EXPECT_FALSE(Free(lock_));
  EXPECT_TRUE(Free(other));

  held.Release();
  EXPECT_FALSE(held.Held());
  EXPECT_TRUE(Free(lock_));
  {
    platform::FileLock scoped;
    ASSERT_TRUE(scoped.Take(lock_, true));
    EXPECT_FALSE(Free(lock_));
  }
  EXPECT_TRUE(Free(lock_));
}

// A lock file is never reached through a symbolic link, and a missing folder is no lock.
TEST_F(FileLockTest, RefusesALinkAndAMissingFolder) {
  fs::create_symlink(dir_ / "target", dir_ / "link");
  platform::FileLock lock;
  EXPECT_FALSE(lock.Take((dir_ / "link").string(), false));
  EXPECT_FALSE(fs::exists(dir_ / "target"));
  EXPECT_FALSE(lock.Take((dir_ / "missing" / "lock").string(), false));
  EXPECT_FALSE(lock.Held());
}

}  // namespace
