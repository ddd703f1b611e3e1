// libFuzzer target: any byte string as a raw record file. Loading must refuse or succeed without
// a sanitizer report; a loaded record must save back to the bytes it was read from (apart from the
// Y range, which loading recomputes) and survive the chart's calls on it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/silent_abort.h"
#include "records/datarec.h"

namespace {

// A folder in memory for the saved copies: saving goes through a temporary file and a rename.
const std::string& SaveFolder() {
  static const std::string folder = [] {
    char name[] = "/dev/shm/record-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name);
  }();
  return folder;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::int32_t I32At(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// The file as written must be the input's fields, byte for byte, except YMin and YMax, which
// loading recomputes, and the time-scale flag, which is stored as 0 or 1.
void CheckSavedCopy(const std::uint8_t* data, std::size_t size, tdatarec& rec) {
  const std::string path = SaveFolder() + "/copy.ivx";
  try {
    rec.SaveToFile(path);
  } catch (const SilentAbort&) {
    __builtin_trap();
  }
  const std::vector<std::uint8_t> saved = ReadAll(path);
  const std::size_t channels = static_cast<std::size_t>(I32At(data + 4));
  const std::size_t count = static_cast<std::size_t>(I32At(data + 8));
  const std::size_t samples = count * (8 + 8 * channels);
  const std::size_t length = 49 + samples;
  if (saved.size() != length || length > size) __builtin_trap();
  const std::size_t yRange = 28 + samples;
  if (std::memcmp(saved.data(), data, yRange) != 0) __builtin_trap();
  if (std::memcmp(saved.data() + yRange + 16, data + yRange + 16, 4) != 0) __builtin_trap();
  if (saved[length - 1] != (data[length - 1] != 0 ? 1 : 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An in-memory file keeps the disk out of the loop.
  static const int fd = memfd_create("record", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);

  std::unique_ptr<tdatarec> rec;
  try {
    rec = tdatarec::LoadFromFile(path);
  } catch (const SilentAbort&) {
    return 0;
  }
  CheckSavedCopy(data, size, *rec);
  const int count = rec->Count();
  if (count > 0) {
    const double last = rec->RelTime(count - 1);
    const int before = rec->IndexAtOrBefore(rec->ViewStart());
    const int after = rec->IndexAtOrAfter(rec->ViewEnd());
    if (before < 0 || before >= count || after < 0 || after >= count) __builtin_trap();
    WholeSeconds(true, last);
    WholeSeconds(false, rec->ViewStart());
    rec->SetViewStart(last / 2);
    rec->SetViewEnd(rec->ViewStart() - 1);
  }
  for (int mode = 0; mode <= 6; ++mode) rec->SetScaleMode(mode);
  rec->AddSample(TSample{});
  rec->UpdateYRange();
  return 0;
}
