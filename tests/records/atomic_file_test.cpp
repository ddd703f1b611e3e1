#include "records/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "export_test_support.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileWriterTest : public export_test::ExportTest {
 protected:
  int EntryCount() const { return static_cast<int>(Entries().size()); }
};

TEST_F(AtomicFileWriterTest, CommitReplacesTargetCompletelyAndLeavesNoTemp) {
  const fs::path target = dir_ / "out.bin";
  WriteAll(target, std::string(1000, 'x'));
  // A program that has the file open while it is saved keeps reading the earlier version whole:
  // an ordinary file is replaced by a new one, not rewritten in place.
  std::ifstream reader(target, std::ios::binary);
  AtomicFileWriter out;
  ASSERT_TRUE(out.Open(target.string()));
  EXPECT_TRUE(fs::exists(out.TempPath()));
  EXPECT_EQ(fs::path(out.TempPath()).parent_path(), dir_);
  EXPECT_EQ(ReadAll(target), std::string(1000, 'x'));  // untouched until commit
  ASSERT_TRUE(out.Write("short"));
  ASSERT_TRUE(out.Write(std::string("\0\1", 2)));
  ASSERT_TRUE(out.Commit());
  EXPECT_EQ(ReadAll(target), std::string("short\0\1", 7));
  EXPECT_EQ(EntryCount(), 1);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), std::string(1000, 'x'));
}

TEST_F(AtomicFileWriterTest, NewFileGetsOrdinaryPermissionsAndExistingKeepsItsOwn) {
  const fs::path fresh = dir_ / "fresh.txt";
  const fs::path kept = dir_ / "kept.txt";
  WriteAll(kept, "old");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (const auto& p : {fresh, kept}) {
    AtomicFileWriter out;
    ASSERT_TRUE(out.Open(p.string()));
    out.Write("new");
    ASSERT_TRUE(out.Commit());
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(fresh).permissions()), 0666 & ~mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(kept).permissions()), 0640);
}

TEST_F(AtomicFileWriterTest, DestructionOrDiscardWithoutCommitLeavesTargetIntact) {
  const fs::path target = dir_ / "keep.bin";
  WriteAll(target, "earlier");
  {
    AtomicFileWriter out;
    ASSERT_TRUE(out.Open(target.string()));
    out.Write("partial");
  }
  AtomicFileWriter out;
  ASSERT_TRUE(out.Open(target.string()));
  out.Write("partial");
  out.Discard();
  EXPECT_FALSE(out.Commit());
  EXPECT_EQ(ReadAll(target), "earlier");
  EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileWriterTest, ImpossibleTargetsFailWithoutLeavingFiles) {
  fs::create_directories(dir_ / "sub");
  AtomicFileWriter out;
  EXPECT_FALSE(out.Open((dir_ / "missing" / "x.bin").string()));
  EXPECT_EQ(out.ErrorText(), "no such file or directory");
  EXPECT_FALSE(out.Open(""));
  EXPECT_FALSE(out.Write("x"));
  EXPECT_FALSE(out.Commit());
  // A folder is no file to replace: refused before any temporary file exists.
  EXPECT_FALSE(out.Open((dir_ / "sub").string()));
  EXPECT_EQ(out.ErrorText(), "is a directory");
  EXPECT_FALSE(out.Commit());
  EXPECT_TRUE(fs::is_directory(dir_ / "sub"));
  EXPECT_EQ(EntryCount(), 1);
}

// Sets a file's modification time to the given number of seconds ago.
void Age(const fs::path& p, int seconds) {
  timespec times[2] = {};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST_F(AtomicFileWriterTest, OnlyOurOwnOldTemporaryFilesOfEndedProcessesGoAtTheNextSave) {
  // A process that has ended: its pid names no running process once it has been reaped.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  constexpr int kDay = 86400;
  const struct {
    std::string name;
    int age;  // seconds
    bool removed;
  } cases[] = {
      {".induvantix." + dead + ".1f2e.tmp", kDay, true},
      {".induvantix." + dead + ".0.tmp", 2 * 3600, true},
      // Still being written, perhaps by another machine sharing the folder.
      {".induvantix." + dead + ".2f3e.tmp", 60, false},
      // Process 1 always runs.
      {".induvantix.1.3a4b.tmp", kDay, false},
      // Names we never make.
      {".induvantix." + dead + ".1F2E.tmp", kDay, false},
      {".induvantix.0" + dead + ".1f2e.tmp", kDay, false},
      {".induvantix." + dead + ".01f2e.tmp", kDay, false},
      {".induvantix." + dead + "..tmp", kDay, false},
      {".induvantix." + dead + ".1f2e.tmp.bak", kDay, false},
      {".induvantix." + dead + ".1f2e1f2e1f2e1f2e1.tmp", kDay, false},
      {".out.bin." + dead + ".tmp", kDay, false},
  };
  for (const auto& c : cases) {
    WriteAll(dir_ / c.name, "left over");
    Age(dir_ / c.name, c.age);
  }
  // Our name, but a folder or a link: not a temporary file of ours.
  const std::string folder = ".induvantix." + dead + ".aa.tmp";
  const std::string link = ".induvantix." + dead + ".bb.tmp";
  fs::create_directory(dir_ / folder);
  fs::create_symlink("out.bin", dir_ / link);
  Age(dir_ / folder, kDay);
  Age(dir_ / link, kDay);

  AtomicFileWriter out;
  ASSERT_TRUE(out.Open((dir_ / "out.bin").string()));
  // Ours, short and in the target's folder.
  const std::string temp = fs::path(out.TempPath()).filename();
  EXPECT_TRUE(temp.starts_with(".induvantix." + std::to_string(::getpid()) + ".")) << temp;
  EXPECT_TRUE(temp.ends_with(".tmp")) << temp;
  EXPECT_LE(temp.size(), 48u);
  out.Write("new");
  ASSERT_TRUE(out.Commit());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_ / folder));
  EXPECT_TRUE(fs::is_symlink(dir_ / link));
}

TEST_F(AtomicFileWriterTest, ShortWriteMakesCommitFailAndKeepsEarlierFile) {
  // A file-size limit makes the write fail part way, the way a full disk would.
  const fs::path target = dir_ / "keep.bin";
  WriteAll(target, "earlier");
  bool opened = false, wrote = false, committed = false;
  AtomicFileWriter out;
  {
    const export_test::FileSizeLimit limit(4096);
    opened = out.Open(target.string());
    wrote = opened && out.Write(std::string(10000, 'y'));
    committed = opened && out.Commit();
  }
  ASSERT_TRUE(opened);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(committed);
  EXPECT_EQ(out.ErrorText(), "file too large");
  EXPECT_EQ(ReadAll(target), "earlier");
  EXPECT_EQ(EntryCount(), 1);
}

}  // namespace
