/*
 * Turns samples into CSV rows, with dates, numbers and UTC offsets formatted here rather than by
 * locale-dependent printing. A CsvLines object carries state from row to row: the first sample's
 * time, from which elapsed seconds count, and the last UTC offset looked up. Rows of one recording
 * must therefore go through the same object in order. Header() and Append() both take their column
 * count from Columns() and references_, which keeps names and values aligned.
 */
#include "records/csv_export.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include "core/sample.h"

namespace {

constexpr double MsPerDay = 86400000.0;
constexpr std::int64_t MsPerDayInt = 86400000;
// OLE Automation day of 1970-01-01.
constexpr std::int64_t UnixEpochDay = 25569;
// Date-times outside the years 100 to 9999 are not real samples; their time stays empty.
constexpr double FirstDay = -657434;
// Exclusive bound: day 2958465 is 9999-12-31.
constexpr double LastDay = 2958466;
// Elapsed milliseconds beyond this are damage, not a recording.
constexpr double MaxElapsedMs = 9e15;

// Rounds down where C++ division rounds toward zero: -1 / 60 is 0, but this gives -1. Times before
// 1970 thus fall in the day or minute before, with a remainder that is not negative.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Proleptic Gregorian date of a day counted from 1970-01-01 (H. Hinnant's days_from_civil inverse).
CivilDate CivilFromDays(std::int64_t z) {
  // Counts from 0000-03-01 instead, so that a leap day comes last in its year. Day 0 becomes
  // 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, month index 10,
  // which ends as 1970-01-01.
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Needs n of 0 or more. The width is a minimum: 7 at width 3 gives "007", while 1234 at width 2
// keeps its four digits. Zero still gives one digit, because the loop body runs before its test.
void AppendDigits(std::string& out, std::int64_t n, int width) {
  char digits[20];
  int used = 0;
  do {
    digits[used++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (int i = used; i < width; ++i) out += '0';
  while (used > 0) out += digits[--used];
}

// to_chars ignores the locale, so a decimal comma can never split a field. The longest shortest
// form of a double has 24 characters, which fits the buffer.
void AppendNumber(std::string& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

}  // namespace

CsvLines::CsvLines(int channelCount, FieldUnit unit, bool referenceColumns)
    : channels_(channelCount == 1 || channelCount == 3 ? channelCount : 0),
      unit_(unit),
      references_(referenceColumns) {}

std::string CsvLines::Header() const {
  static constexpr const char* Names[4] = {"x", "y", "z", "magnitude"};
  std::string header = "time,elapsed_s";
  // The first pass names the values, the second their references; Append() must write its fields
  // in this same order.
  for (const char* prefix : {"", "ref_"}) {
    if (*prefix != '\0' && !references_) break;
    for (int c = 0; c < Columns(); ++c) {
      header += ',';
      header += prefix;
      header += Names[c];
      header += '_';
      header += FieldUnitName(unit_);
    }
  }
  header += '\n';
  return header;
}

std::string CsvLines::EmptyReferenceFields() const {
  // A field is opened by its comma, so one comma per column is enough: three axes give ",,,,".
  return std::string(static_cast<std::size_t>(Columns()), ',');
}

void CsvLines::AppendValue(std::string& out, double mT) const {
  // Millitesla values skip the conversion, so their digits are exactly those of the stored
  // reading.
  AppendNumber(out, unit_ == FieldUnit::MilliTesla ? mT : FromMilliTesla(mT, unit_));
}

void CsvLines::Append(std::string& out, const TSample& sample,
                      const std::optional<FieldReference>& reference) {
  if (!started_) {
    started_ = true;
    first_ = sample.DateTime;
  }
  AppendTime(out, sample.DateTime);
  out += ',';
  // Rounded to whole milliseconds before the split, because a fraction of a day is rarely exact in
  // binary.
  const double elapsedMs = std::nearbyint((sample.DateTime - first_) * MsPerDay);
  // Tested before the cast, since converting a NaN or an out-of-range double to an integer is
  // undefined.
  if (std::isfinite(elapsedMs) && std::fabs(elapsedMs) < MaxElapsedMs) {
    const auto ms = static_cast<std::int64_t>(elapsedMs);
    // The sign is written apart because the whole seconds may be zero: -250 ms becomes "-0.250".
    if (ms < 0) out += '-';
    const std::int64_t magnitude = ms < 0 ? -ms : ms;
    AppendDigits(out, magnitude / 1000, 1);
    out += '.';
    AppendDigits(out, magnitude % 1000, 3);
  }
  for (int c = 0; c < channels_; ++c) {
    out += ',';
    if (IsReadable(sample.Value[c])) AppendValue(out, sample.Value[c]);
  }
  if (channels_ == 3) {
    out += ',';
    const double x = sample.Value[0], y = sample.Value[1], z = sample.Value[2];
    if (IsReadable(x) && IsReadable(y) && IsReadable(z)) AppendValue(out, std::hypot(x, y, z));
  }
  if (references_) {
    // The commas are written even without a reference, so the row keeps the header's column count.
    // The fourth reference is taken as given, not computed from the other three.
    for (int c = 0; c < Columns(); ++c) {
      out += ',';
      if (reference) AppendValue(out, (*reference)[static_cast<std::size_t>(c)]);
    }
  }
  out += '\n';
}

void CsvLines::AppendTime(std::string& out, double dateTime) {
  // Written as a negation so that a NaN, for which both comparisons are false, is turned away too.
  if (!(dateTime >= FirstDay && dateTime < LastDay)) return;
  // Rounding comes before the split into fields, so 23:59:59.9996 carries into the next day
  // instead of showing 60 seconds. Day 25569.5 gives day 0 and 43200000 ms, that is
  // 1970-01-01T12:00:00.000.
  const auto ms = static_cast<std::int64_t>(std::nearbyint(dateTime * MsPerDay));
  const std::int64_t day = FloorDiv(ms, MsPerDayInt) - UnixEpochDay;
  const std::int64_t msOfDay = ms - (day + UnixEpochDay) * MsPerDayInt;
  const CivilDate date = CivilFromDays(day);
  AppendDigits(out, date.year, 4);
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
  out += 'T';
  AppendDigits(out, msOfDay / 3600000, 2);
  out += ':';
  AppendDigits(out, msOfDay / 60000 % 60, 2);
  out += ':';
  AppendDigits(out, msOfDay / 1000 % 60, 2);
  out += '.';
  AppendDigits(out, msOfDay % 1000, 3);

  // The sign is taken off first so that hours and minutes divide as positive numbers: -12600
  // seconds gives "-03:30".
  const std::int64_t offset = UtcOffset(day * 86400 + msOfDay / 1000);
  out += offset < 0 ? '-' : '+';
  const std::int64_t seconds = offset < 0 ? -offset : offset;
  AppendDigits(out, seconds / 3600, 2);
  out += ':';
  AppendDigits(out, seconds / 60 % 60, 2);
  // Only old local mean times have offsets with seconds.
  if (seconds % 60 != 0) {
    out += ':';
    AppendDigits(out, seconds % 60, 2);
  }
}

// Reads the local minute as if it were UTC and subtracts the true instant that mktime finds for
// it. Local 12:00 that is really 10:00 UTC gives 43200 - 36000 = 7200, or "+02:00".
std::int64_t CsvLines::UtcOffset(std::int64_t localSeconds) {
  const std::int64_t minute = FloorDiv(localSeconds, 60);
  if (minute == cachedMinute_) return cachedOffset_;
  const std::int64_t day = FloorDiv(minute * 60, 86400);
  const std::int64_t secondOfDay = minute * 60 - day * 86400;
  const CivilDate date = CivilFromDays(day);
  std::tm local{};
  // std::tm counts years from 1900 and months from 0.
  local.tm_year = static_cast<int>(date.year - 1900);
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = static_cast<int>(secondOfDay / 3600);
  local.tm_min = static_cast<int>(secondOfDay / 60 % 60);
  local.tm_isdst = -1;  // let the time zone say whether daylight saving time is in force
  const std::time_t instant = std::mktime(&local);
  // An instant the system cannot represent is given no offset rather than a wrong one.
  cachedOffset_ = instant == static_cast<std::time_t>(-1) ? 0 : minute * 60 - instant;
  cachedMinute_ = minute;
  return cachedOffset_;
}

std::string RecordCsv(int channelCount, std::span<const TSample> samples, FieldUnit unit,
                      const std::optional<FieldReference>& reference) {
  // The same reference decides the columns and fills the rows. No samples give the header alone.
  CsvLines lines(channelCount, unit, reference.has_value());
  std::string text = lines.Header();
  // A three-axis line is at most about 130 characters, 230 with the reference.
  text.reserve(text.size() + samples.size() * (reference ? 230 : 130));
  for (const TSample& s : samples) lines.Append(text, s, reference);
  return text;
}
