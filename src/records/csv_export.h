#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/sample.h"
#include "records/field_units.h"

// The reference of a relative reading (Zero) per channel X, Y, Z and |B|, in mT.
using FieldReference = std::array<double, 4>;

// Comma-separated text of samples for other programs: RFC 4180 fields, LF line ends, UTF-8
// without a byte order mark, a header row. Columns: time (local date-time in ISO 8601 with
// milliseconds and the UTC offset), elapsed_s (seconds since the first sample by the meter's
// clock, as the chart and the text export count them, three decimals),
// then x_mT, or x_mT,y_mT,z_mT,magnitude_mT for three axes (another unit's name in place of mT,
// the values converted to it). Values are the shortest text that reads back to the same double,
// always with a full stop; an unreadable reading (9999999), a NaN or an infinity is an empty
// field, and so is the magnitude of a sample holding one.
//
// With reference columns, each value column has a twin at the end of the row named with "ref_"
// before it (ref_x_mT, ...), holding the reference of a relative reading in force for that row, or
// empty where none was.
//
// The UTC offset is the one the system's time zone (TZ) gives for that local time.
class CsvLines {
 public:
  // channelCount 1 gives the one-axis columns, 3 the three-axis ones, anything else neither.
  explicit CsvLines(int channelCount, FieldUnit unit = FieldUnit::MilliTesla,
                    bool referenceColumns = false);

  bool ReferenceColumns() const { return references_; }
  void SetReferenceColumns(bool on) { references_ = on; }
  // The header row with its LF.
  std::string Header() const;
  // Appends the row of a sample with its LF. The first sample appended starts elapsed_s.
  void Append(std::string& out, const TSample& sample,
              const std::optional<FieldReference>& reference = std::nullopt);
  // The empty reference fields that turn a row written without the reference columns into one
  // with them: appended before its LF.
  std::string EmptyReferenceFields() const;

 private:
  void AppendTime(std::string& out, double dateTime);
  // Seconds east of UTC in force at a local time given as seconds since 1970-01-01 00:00.
  std::int64_t UtcOffset(std::int64_t localSeconds);

  void AppendValue(std::string& out, double mT) const;

  int Columns() const { return channels_ == 3 ? 4 : channels_; }

  int channels_;
  FieldUnit unit_;
  bool references_;
  bool started_ = false;
  double first_ = 0;
  // The offset changes rarely; it is looked up once per local minute.
  std::int64_t cachedMinute_ = INT64_MIN;
  std::int64_t cachedOffset_ = 0;
};

// The whole CSV text of a record's samples, header first; with a reference, every row carries it.
std::string RecordCsv(int channelCount, std::span<const TSample> samples,
                      FieldUnit unit = FieldUnit::MilliTesla,
                      const std::optional<FieldReference>& reference = std::nullopt);
