// libFuzzer target: any byte string as a message from the broker. The first byte picks what it is
// read as: a reading of a one-axis meter, of a three-axis meter, or a status. Whatever the bytes,
// a message that reads has finite values (or the unreadable marker) and a local time, and what is
// read, written again, reads back to the same reading or status.
#include <QByteArray>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "mqtt/reading_payload.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void Reading(const QByteArray& payload, int axes) {
  std::string error;
  const std::optional<TSample> sample = ParseReadingPayload(payload, axes, error);
  Check(sample.has_value() == error.empty());
  if (!sample) return;
  Check(std::isfinite(sample->DateTime));
  for (int axis = 0; axis < 3; ++axis) {
    Check(std::isfinite(sample->Value[axis]));
    if (axis >= axes) Check(sample->Value[axis] == 0);
  }
  std::string again;
  const std::optional<TSample> back =
      ParseReadingPayload(ReadingPayload(*sample, axes), axes, again);
  Check(back.has_value());
  Check(SameBits(back->DateTime, sample->DateTime));
  for (int axis = 0; axis < 3; ++axis) Check(SameBits(back->Value[axis], sample->Value[axis]));
}

void Status(const QByteArray& payload) {
  std::string error;
  const std::optional<MeterStatus> status = ParseStatusPayload(payload, error);
  Check(status.has_value() == error.empty());
  if (!status) return;
  Check(status->axes == 0 || status->axes == 1 || status->axes == 3);
  Check(status->dropped >= 0);
  if (status->axes == 0) {
    // Only the last will names no axes.
    Check(!status->online);
    return;
  }
  std::string again;
  Check(ParseStatusPayload(StatusPayload(*status), again) == status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray payload(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
  switch (data[0] % 3) {
    case 0:
      Reading(payload, 1);
      break;
    case 1:
      Reading(payload, 3);
      break;
    default:
      Status(payload);
      break;
  }
  return 0;
}
