// The raw record file: little-endian fields without gaps,
//   magic u32, ChannelCount i32, Count i32,
//   Count blocks of (date-time f64, ChannelCount channel values f64),
//   ViewStart f64, ViewEnd f64, YMin f64, YMax f64, ScaleMode i32, FixedTimeScale u8.
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/regular_file.h"
#include "records/atomic_file.h"
#include "records/datarec.h"

namespace {

constexpr std::uint32_t kMagic = 0x012BD699;
constexpr std::size_t kHeaderSize = 12;
// ViewStart, ViewEnd, YMin, YMax, ScaleMode, FixedTimeScale.
constexpr std::size_t kTrailerSize = 4 * 8 + 4 + 1;

std::size_t BlockSize(int channelCount) {
  return 8 + 8 * static_cast<std::size_t>(channelCount);
}

class ByteWriter {
 public:
  explicit ByteWriter(std::size_t size) { bytes_.reserve(size); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F64(double d) {
    const auto v = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void U8(std::uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Reads fields from a buffer whose size the caller has already checked.
class ByteReader {
 public:
  explicit ByteReader(const std::uint8_t* p) : p_(p) {}
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p_[i]) << (8 * i);
    p_ += 4;
    return v;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  double F64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p_[i]) << (8 * i);
    p_ += 8;
    return std::bit_cast<double>(v);
  }
  std::uint8_t U8() { return *p_++; }

 private:
  const std::uint8_t* p_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void Refuse(const std::string& fileName, const std::string& reason) {
  throw RecordFileError("Cannot load " + fileName + ": " + reason);
}

// Opens a record file for reading; only a regular file (or a link to one) is taken.
std::FILE* OpenRecordFile(const std::string& fileName) {
  int error = 0;
  std::FILE* file = platform::OpenRegularFile(fileName, error);
  if (file == nullptr) {
    Refuse(fileName, error == platform::NotRegularFile ? "not a regular file" : ErrorReason(error));
  }
  return file;
}

// Reads size bytes; a file that ends before them is refused with shortReason.
void ReadExactly(std::FILE* f, std::uint8_t* into, std::size_t size, const std::string& fileName,
                 const std::string& shortReason) {
  if (size == 0 || std::fread(into, 1, size, f) == size) return;
  Refuse(fileName, std::ferror(f) ? ErrorReason(errno) : shortReason);
}

}  // namespace

std::string tdatarec::RawFileBytes() const {
  ByteWriter out(kHeaderSize + static_cast<std::size_t>(count_) * BlockSize(channelCount_) +
                 kTrailerSize);
  out.U32(kMagic);
  out.I32(channelCount_);
  out.I32(count_);
  for (int i = 0; i < count_; ++i) {
    const TSample& s = samples_[Slot(i)];
    out.F64(s.DateTime);
    for (int c = 0; c < channelCount_; ++c) out.F64(s.Value[c]);
  }
  out.F64(viewStart_);
  out.F64(viewEnd_);
  out.F64(yMin_);
  out.F64(yMax_);
  out.I32(scaleMode_);
  out.U8(fixedTimeScale_ ? 1 : 0);
  return out.Take();
}

void tdatarec::SaveToFile(const std::string& fileName) {
  const std::string bytes = RawFileBytes();
  // The earlier file stays as it was until the new one is complete on disk.
  AtomicFileWriter file;
  if (!file.Open(fileName) || !file.Write(bytes) || !file.Commit()) {
    throw FileWriteError("Cannot save " + fileName + ": " + file.ErrorText());
  }
  modified_ = false;
}

std::unique_ptr<tdatarec> tdatarec::LoadFromFile(const std::string& fileName) {
  std::unique_ptr<std::FILE, FileCloser> file(OpenRecordFile(fileName));

  std::uint8_t header[kHeaderSize];
  ReadExactly(file.get(), header, sizeof header, fileName, "not a record file");
  ByteReader head(header);
  const std::uint32_t magic = head.U32();
  const std::int32_t channelCount = head.I32();
  const std::int32_t count = head.I32();
  // Counts are checked before anything is sized by them; no record could hold more.
  if (magic != kMagic) Refuse(fileName, "not a record file");
  if (channelCount < 0 || channelCount > 3 || count < 0 || count > Capacity) {
    Refuse(fileName, "damaged record file (impossible channel or sample count)");
  }

  // Only the bytes the counts call for are read; anything after them is ignored.
  std::vector<std::uint8_t> body(static_cast<std::size_t>(count) * BlockSize(channelCount) +
                                 kTrailerSize);
  ReadExactly(file.get(), body.data(), body.size(), fileName,
              "damaged record file (it is cut short)");
  file.reset();

  std::unique_ptr<tdatarec> rec(new tdatarec());
  rec->channelCount_ = channelCount;
  ByteReader in(body.data());
  for (int i = 0; i < count; ++i) {
    TSample& s = rec->samples_[i];
    s.DateTime = in.F64();
    for (int c = 0; c < channelCount; ++c) s.Value[c] = in.F64();
  }
  rec->count_ = count;
  rec->viewStart_ = in.F64();
  rec->viewEnd_ = in.F64();
  rec->yMin_ = in.F64();
  rec->yMax_ = in.F64();
  rec->scaleMode_ = in.I32();
  rec->fixedTimeScale_ = in.U8() != 0;
  rec->RebuildExtents();
  rec->UpdateYRange();
  rec->modified_ = false;
  return rec;
}
