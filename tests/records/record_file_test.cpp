/*
 * Saves records and checks the files byte for byte, loads them back, and tries damaged files,
 * special files and targets that can't be written. A file is a 12-byte header (magic, channel
 * count, sample count), the samples at 8 + 8 * channels bytes each, and a 37-byte tail with the
 * view, the Y range, the scale mode and the time-scale flag. Tests that patch the tail of a saved
 * file use the field's offset in an empty file plus 320, the size of ten three-axis samples.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/silent_abort.h"
#include "export_test_support.h"
#include "records/atomic_file.h"
#include "records/datarec.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kDay0 = 45000.0;
constexpr double kSecond = 1.0 / 86400;

// Builds the expected file by hand, field by field, little-endian.
struct ExpectedFile {
  Bytes bytes;
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  // Takes the exact bit pattern, so the comparison shows even a difference in the last bit.
  void F64(double d) {
    const auto v = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U8(std::uint8_t v) { bytes.push_back(v); }
};

// The record file in bytes.
class RecordFileTest : public export_test::ExportTest {
 protected:
  static Bytes ReadAll(const std::string& p) {
    const std::string text = ExportTest::ReadAll(p);
    return Bytes(text.begin(), text.end());
  }
  static void WriteAll(const std::string& p, const Bytes& bytes) {
    ExportTest::WriteAll(p, std::string(bytes.begin(), bytes.end()));
  }
  int EntryCount() const { return static_cast<int>(Entries().size()); }
};

// Ten three-axis samples, a moved window, fitted time scale, mode 0.
std::unique_ptr<tdatarec> TenSamples(int channels) {
  // All three values are set whatever the channel count, which lets the one-axis test show that Y
  // and Z aren't saved. Y falls to -11.25 and Z rises to 109, and these set the automatic range of
  // a three-axis record.
  auto rec = tdatarec::CreateEmpty(channels, 0, 0, 0);
  for (int i = 0; i < 10; ++i) {
    rec->AddSample(TSample{kDay0 + i * kSecond, {0.5 * i, -1.25 * i, 100.0 + i}});
  }
  // Moves the start alone; the end stays at the last sample, 9 s.
  rec->SetViewStart(2 * kSecond);
  rec->SetFixedTimeScale(false);
  return rec;
}

TEST_F(RecordFileTest, EmptyRecordIsFortyNineBytesAndLoadsBackEmpty) {
  auto rec = tdatarec::CreateEmpty(1, -200, 200, 2);
  const std::string file = PathOf("empty.ivx");
  rec->SaveToFile(file);
  ExpectedFile want;
  want.U32(0x012BD699);
  want.I32(1);
  want.I32(0);
  want.F64(0);
  want.F64(0);
  want.F64(-200);
  want.F64(200);
  want.I32(2);
  want.U8(1);
  EXPECT_EQ(ReadAll(file), want.bytes);
  EXPECT_EQ(want.bytes.size(), 49u);
  // Compares with literal bytes, so that a wrong byte order in ExpectedFile can't go unseen.
  const Bytes magic = {0x99, 0xD6, 0x2B, 0x01};
  EXPECT_TRUE(std::equal(magic.begin(), magic.end(), ReadAll(file).begin()));

  auto back = tdatarec::LoadFromFile(file);
  EXPECT_EQ(back->Count(), 0);
  EXPECT_EQ(back->ChannelCount(), 1);
  EXPECT_EQ(back->ScaleMode(), 2);
  EXPECT_EQ(back->GridStep(), 8);
  EXPECT_FALSE(back->Modified());
}

TEST_F(RecordFileTest, TenThreeAxisSamplesGoldenBytesAndRoundTrip) {
  auto rec = TenSamples(3);
  ASSERT_TRUE(rec->Modified());
  const std::string file = PathOf("ten.ivx");
  rec->SaveToFile(file);
  EXPECT_FALSE(rec->Modified());

  ExpectedFile want;
  want.U32(0x012BD699);
  want.I32(3);
  want.I32(10);
  for (int i = 0; i < 10; ++i) {
    want.F64(kDay0 + i * kSecond);
    want.F64(0.5 * i);
    want.F64(-1.25 * i);
    want.F64(100.0 + i);
  }
  // The window from 2 s to the last sample; automatic range: the values -11.25 .. 109 fit
  // 50 +- 2 grid steps of 50.
  want.F64(2 * kSecond);
  // Not 9 * kSecond: subtracting two dates near 45000 loses low bits, and the saved bytes hold
  // that rounded difference.
  want.F64((kDay0 + 9 * kSecond) - kDay0);
  want.F64(-50);
  want.F64(150);
  want.I32(0);
  want.U8(0);
  ASSERT_EQ(want.bytes.size(), 369u);
  EXPECT_EQ(ReadAll(file), want.bytes);

  auto back = tdatarec::LoadFromFile(file);
  ASSERT_EQ(back->Count(), 10);
  EXPECT_EQ(back->ChannelCount(), 3);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(back->Sample(i).DateTime, rec->Sample(i).DateTime);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(back->SampleValue(i, c), rec->SampleValue(i, c));
  }
  EXPECT_EQ(back->ViewStart(), rec->ViewStart());
  EXPECT_EQ(back->ViewEnd(), rec->ViewEnd());
  EXPECT_EQ(back->YMin(), rec->YMin());
  EXPECT_EQ(back->YMax(), rec->YMax());
  EXPECT_EQ(back->GridStep(), rec->GridStep());
  EXPECT_FALSE(back->FixedTimeScale());
  EXPECT_FALSE(back->Modified());
  EXPECT_FALSE(back->TakeRangeChanged());
}

TEST_F(RecordFileTest, OneAxisRecordHoldsOnlyXAndReadsOtherAxesAsZero) {
  auto rec = TenSamples(1);
  const std::string file = PathOf("one.ivx");
  rec->SaveToFile(file);
  EXPECT_EQ(ReadAll(file).size(), 49u + 16u * 10u);
  auto back = tdatarec::LoadFromFile(file);
  EXPECT_EQ(back->SampleValue(4, 0), 2.0);
  // Sample 4 had Y -5 and Z 104 before saving.
  EXPECT_EQ(back->SampleValue(4, 1), 0.0);
  EXPECT_EQ(back->SampleValue(4, 2), 0.0);
}

// Seven samples more than the ring holds push out the values 0 to 6, so the oldest one left is 7.
// The save must start from it, wherever it lies in the ring.
TEST_F(RecordFileTest, FullRingSavesOldestFirst) {
  auto rec = tdatarec::CreateEmpty(1, 0, 0, 0);
  for (int i = 0; i < tdatarec::Capacity + 7; ++i) {
    rec->AddSample(TSample{kDay0 + i * kSecond, {double(i), 0, 0}});
  }
  const std::string file = PathOf("full.ivx");
  rec->SaveToFile(file);
  auto back = tdatarec::LoadFromFile(file);
  ASSERT_EQ(back->Count(), tdatarec::Capacity);
  EXPECT_EQ(back->SampleValue(0, 0), 7);
  EXPECT_EQ(back->SampleValue(tdatarec::Capacity - 1, 0), tdatarec::Capacity + 6);
  EXPECT_EQ(back->YMin(), rec->YMin());
  EXPECT_EQ(back->YMax(), rec->YMax());
}

// In mode 0 the samples decide the range, so the stored -12345 gives way to -50. TakeRangeChanged
// reports this once and then clears itself, and the correction alone doesn't mark the record as
// modified.
TEST_F(RecordFileTest, StoredRangeInModeZeroIsRecomputedAndReportedOnce) {
  auto rec = TenSamples(3);
  const std::string file = PathOf("edited.ivx");
  rec->SaveToFile(file);
  Bytes bytes = ReadAll(file);
  ExpectedFile yMin;
  yMin.F64(-12345);
  std::copy(yMin.bytes.begin(), yMin.bytes.end(), bytes.begin() + 28 + 320);
  WriteAll(file, bytes);
  auto back = tdatarec::LoadFromFile(file);
  EXPECT_EQ(back->YMin(), -50);
  EXPECT_TRUE(back->TakeRangeChanged());
  EXPECT_FALSE(back->TakeRangeChanged());
  EXPECT_FALSE(back->Modified());
}

// Loading accepts mode 9 and keeps it, with a grid step of 0. The flag byte counts as true for any
// nonzero value.
TEST_F(RecordFileTest, ForeignScaleModeKeepsStoredRangeAndByteIsBoolean) {
  auto rec = TenSamples(3);
  const std::string file = PathOf("mode.ivx");
  rec->SaveToFile(file);
  Bytes bytes = ReadAll(file);
  bytes[44 + 320] = 9;  // ScaleMode 9
  bytes[48 + 320] = 7;  // FixedTimeScale neither 0 nor 1
  WriteAll(file, bytes);
  auto back = tdatarec::LoadFromFile(file);
  EXPECT_EQ(back->ScaleMode(), 9);
  EXPECT_EQ(back->YMin(), -50);
  EXPECT_EQ(back->YMax(), 150);
  EXPECT_EQ(back->GridStep(), 0);
  EXPECT_TRUE(back->FixedTimeScale());
}

TEST_F(RecordFileTest, ExtraBytesAfterTheLastFieldAreIgnored) {
  auto rec = TenSamples(3);
  const std::string file = PathOf("extra.ivx");
  rec->SaveToFile(file);
  Bytes bytes = ReadAll(file);
  // The sample data and tail are located from the counts in the header, so a longer file still
  // loads.
  bytes.insert(bytes.end(), 1000, 0xEE);
  WriteAll(file, bytes);
  EXPECT_EQ(tdatarec::LoadFromFile(file)->Count(), 10);
}

TEST_F(RecordFileTest, DamagedAndHostileFilesAreRefused) {
  auto rec = TenSamples(3);
  const std::string good = PathOf("good.ivx");
  rec->SaveToFile(good);
  const Bytes bytes = ReadAll(good);
  const std::string file = PathOf("bad.ivx");

  // Cut anywhere before the last byte.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    // Covers lengths 0 to 368, so cuts in the header, in a sample and just before the final flag
    // byte are all tried.
    WriteAll(file, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)));
    EXPECT_THROW(tdatarec::LoadFromFile(file), SilentAbort) << "size " << size;
  }

  // Works on a copy, so each case differs from the good file in one field.
  auto patched = [&](std::size_t offset, std::uint32_t value) {
    Bytes b = bytes;
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
  };
  // With count 11 the file would need 49 + 11 * 32 = 401 bytes, but it has 369.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"wrong magic", patched(0, 0x012BD698)},   {"magic big-endian", patched(0, 0x99D62B01)},
      {"channel count 4", patched(4, 4)},        {"channel count -1", patched(4, 0xFFFFFFFF)},
      {"count 21601", patched(8, 21601)},        {"count -1", patched(8, 0xFFFFFFFF)},
      {"count huge", patched(8, 0x7FFFFFFF)},    {"count beyond the file", patched(8, 11)},
      {"more channels than the file holds", {}},
  };
  {
    // A one-axis file relabelled as three-axis runs short.
    auto one = TenSamples(1);
    one->SaveToFile(file);
    Bytes b = ReadAll(file);
    // Byte 4 is the low byte of the channel count. Ten samples now need 369 bytes and the file has
    // 209.
    b[4] = 3;
    // Index 8 is the empty last entry; a case added before it shifts this number.
    cases[8].file = b;
  }
  for (const Case& c : cases) {
    WriteAll(file, c.file);
    EXPECT_THROW(tdatarec::LoadFromFile(file), SilentAbort) << c.what;
  }
  EXPECT_THROW(tdatarec::LoadFromFile(PathOf("missing.ivx")), SilentAbort);
  EXPECT_THROW(tdatarec::LoadFromFile(dir_.string()), SilentAbort);
}

// Loads on another thread; a load that hangs in open is released by a writer and fails the test.
void ExpectRefusedWithoutBlocking(const std::string& file, const std::string& fifo) {
  // Runs apart from the test thread, because opening a FIFO for reading can wait forever for a
  // writer.
  auto load = std::async(std::launch::async, [file] {
    try {
      tdatarec::LoadFromFile(file);
    } catch (const SilentAbort&) {
      return true;
    }
    return false;
  });
  if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << file << ": load blocked";
    // O_NONBLOCK keeps this open from hanging too: it fails when no reader waits. When one does,
    // it succeeds and frees the loader; without that, load.get() below would never return.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(load.get()) << file;
}

TEST_F(RecordFileTest, OnlyRegularFilesAndLinksToThemAreRead) {
  const std::string fifo = PathOf("fifo.ivx");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, PathOf("to-fifo.ivx"));
  ExpectRefusedWithoutBlocking(fifo, fifo);
  ExpectRefusedWithoutBlocking(PathOf("to-fifo.ivx"), fifo);

  const std::string good = PathOf("good.ivx");
  TenSamples(3)->SaveToFile(good);
  fs::create_symlink(good, PathOf("to-good.ivx"));
  EXPECT_EQ(tdatarec::LoadFromFile(PathOf("to-good.ivx"))->Count(), 10);
}

// Remains of the 369-byte file would go unnoticed on loading, since extra bytes are ignored, so
// the size itself is checked.
TEST_F(RecordFileTest, SavingOverALongerFileReplacesItCompletely) {
  const std::string file = PathOf("over.ivx");
  TenSamples(3)->SaveToFile(file);
  tdatarec::CreateEmpty(3, 0, 0, 0)->SaveToFile(file);
  EXPECT_EQ(ReadAll(file).size(), 49u);
  EXPECT_EQ(EntryCount(), 1);
}

// The first target lacks its folder and the second is itself a folder, so neither save can finish.
// The messages must name the requested path, not that of a temporary file.
TEST_F(RecordFileTest, FailedSaveKeepsEarlierFileModifiedFlagAndLeavesNoTemp) {
  const std::string file = PathOf("keep.ivx");
  TenSamples(3)->SaveToFile(file);
  const Bytes earlier = ReadAll(file);
  auto rec = TenSamples(1);
  ASSERT_TRUE(rec->Modified());
  fs::create_directories(dir_ / "folder.ivx");
  const struct {
    std::string name, message;
  } failures[] = {
      {"missing/x.ivx", "Cannot save " + PathOf("missing/x.ivx") + ": no such file or directory"},
      {"folder.ivx", "Cannot save " + PathOf("folder.ivx") + ": is a directory"},
  };
  for (const auto& failure : failures) {
    try {
      rec->SaveToFile(PathOf(failure.name));
      ADD_FAILURE() << failure.name << " reported success";
    } catch (const FileWriteError& e) {
      EXPECT_EQ(std::string(e.what()), failure.message);
    }
  }
  // A failed save leaves the flag set, so the samples still count as unsaved.
  EXPECT_TRUE(rec->Modified());
  EXPECT_EQ(ReadAll(file), earlier);
  EXPECT_EQ(EntryCount(), 2);  // keep.ivx and the folder, no temporary file
}

}  // namespace
