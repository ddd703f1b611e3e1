// libFuzzer target: any byte string as a raw record file. Loading must refuse or succeed without
// a sanitizer report, and a loaded record must survive the chart's calls on it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "acquisition/silent_abort.h"
#include "records/datarec.h"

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
