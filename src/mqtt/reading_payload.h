#pragma once

#include <QByteArray>
#include <optional>
#include <string>

#include "core/sample.h"

// The JSON messages of a published meter. A reading:
//   {"time":"2026-12-17T10:15:30.250+01:00","x":12.34,"y":-0.5,"z":3.1,"magnitude":12.73...}
// local time with milliseconds and the UTC offset, values in mT, "y", "z" and "magnitude" only for
// three axes, null for an unreadable value (and for the magnitude of a sample holding one).
// A status: {"online":true,"axes":3,"range":"199,9","mode":"DC","low_battery":false,"dropped":0}.
// The readers are strict: anything else is refused with a reason, so that a receiver counts it
// and goes on. Keys they do not know are left alone, for later versions.

// What the status topic says about a meter.
struct MeterStatus {
  bool online = false;
  int axes = 0;       // 1 or 3; 0 only in the offline message that stands for a lost link
  std::string range;  // the meter's range as it writes it, as "199,9" or "auto"
  bool ac = false;    // AC mode; DC when false
  bool lowBattery = false;
  long long dropped = 0;  // readings dropped from the publisher's queue so far
  bool operator==(const MeterStatus&) const = default;
};

// Payloads this large are refused unread.
inline constexpr int MaxPayloadBytes = 4096;

QByteArray ReadingPayload(const TSample& sample, int axes);
QByteArray StatusPayload(const MeterStatus& status);
// The broker's last will for a publisher that died: only "online":false.
QByteArray OfflinePayload();

// A reading of a meter with the given number of axes (1 or 3); an unreadable value comes back as
// UnreadableReading, the time as a local OLE Automation date.
std::optional<TSample> ParseReadingPayload(const QByteArray& payload, int axes, std::string& error);
// A status, or the offline last will (then axes is 0 and the rest as default).
std::optional<MeterStatus> ParseStatusPayload(const QByteArray& payload, std::string& error);

// The local date-time of an OLE Automation date as ISO 8601 with milliseconds and the UTC offset;
// empty when it is not a date of the years 100 to 9999.
std::string LocalTimeText(double dateTime);
