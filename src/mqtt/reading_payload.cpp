/*
 * Converts samples and meter statuses to compact JSON, and checks such JSON and converts it back.
 * Both parsers go through ReadObject, which bounds the size before the syntax is looked at, and
 * then test one key after another; the first failure ends the parse with an empty result and a
 * text in error. LocalTimeText and ParseLocalTime work from the same epoch day in opposite
 * directions, and no function keeps anything that changes between calls.
 */
#include "mqtt/reading_payload.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QTime>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/field_magnitude.h"

namespace {

constexpr double MsPerDay = 86400000.0;
constexpr std::int64_t MsPerDayInt = 86400000;
// OLE Automation dates count from this day.
const QDate OleEpoch(1899, 12, 30);
constexpr const char* AxisKeys[3] = {"x", "y", "z"};

QJsonValue ValueOrNull(double mT) {
  return IsReadable(mT) ? QJsonValue(mT) : QJsonValue(QJsonValue::Null);
}

// A value: a finite number, or null for an unreadable reading.
bool ReadValue(const QJsonObject& object, const char* key, double& value, std::string& error) {
  // A missing key gives Undefined, which isNull does not match, so only a written null counts as
  // an unreadable value and an absent key is an error.
  const QJsonValue v = object.value(QLatin1String(key));
  if (v.isNull()) {
    value = UnreadableReading;
    return true;
  }
  if (!v.isDouble() || !std::isfinite(v.toDouble())) {
    error = std::string("\"") + key + "\" is " + (v.isUndefined() ? "missing" : "not a number");
    return false;
  }
  value = v.toDouble();
  return true;
}

// |B| as the CSV export computes it (std::hypot), so that the two agree to the last digit; NaN
// when an axis is unreadable.
double Magnitude(const TSample& s) {
  // FieldMagnitude only decides here whether the result is NaN; the number that goes out comes
  // from std::hypot.
  const double m = FieldMagnitude(s.Value[0], s.Value[1], s.Value[2]);
  return std::isnan(m) ? m : std::hypot(s.Value[0], s.Value[1], s.Value[2]);
}

std::optional<QJsonObject> ReadObject(const QByteArray& payload, std::string& error) {
  if (payload.size() > MaxPayloadBytes) {
    error = "the payload is larger than " + std::to_string(MaxPayloadBytes) + " bytes";
    return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    error = "not JSON: " + parseError.errorString().toStdString();
    return std::nullopt;
  }
  if (!document.isObject()) {
    error = "not a JSON object";
    return std::nullopt;
  }
  return document.object();
}

// Reads text of exactly one shape and gives the instant in this machine's zone, as days since
// OleEpoch plus the fraction of the day. On a receiver at UTC, 2026-12-17T07:00:00.000+01:00
// becomes 06:00, which is 46373 + 21600000 / 86400000 = 46373.25.
std::optional<double> ParseLocalTime(const QString& text) {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2})$)"));
  if (!pattern.match(text).hasMatch()) return std::nullopt;
  const QDateTime instant = QDateTime::fromString(text, Qt::ISODateWithMs);
  // The pattern checks digits and separators only; a month 13 passes it and is refused here.
  if (!instant.isValid()) return std::nullopt;
  const QDateTime local = instant.toLocalTime();
  return static_cast<double>(OleEpoch.daysTo(local.date())) +
         local.time().msecsSinceStartOfDay() / MsPerDay;
}

}  // namespace

// The offset appended is the one the local zone has on that date, not the present one. The range
// test is written as a negation so that NaN also gives the empty text.
std::string LocalTimeText(double dateTime) {
  // The years 100 to 9999, as the CSV export writes them.
  if (!(dateTime >= -657434 && dateTime < 2958466)) return {};
  // A day fraction is seldom exact in binary, so cutting off instead of rounding could give a time
  // one millisecond early.
  const auto ms = static_cast<std::int64_t>(std::nearbyint(dateTime * MsPerDay));
  std::int64_t day = ms / MsPerDayInt;
  std::int64_t msOfDay = ms % MsPerDayInt;
  // Integer division rounds toward zero, so a date before the epoch can leave a negative
  // remainder: -0.25 gives day 0 and -21600000 ms, which becomes day -1 and 64800000 ms, 18:00 on
  // 29 December 1899.
  if (msOfDay < 0) {
    --day;
    msOfDay += MsPerDayInt;
  }
  const QDateTime local(OleEpoch.addDays(day),
                        QTime::fromMSecsSinceStartOfDay(static_cast<int>(msOfDay)), Qt::LocalTime);
  // Qt leaves the offset out of a local time; written as the CSV export writes it.
  std::string text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  const int offset = local.offsetFromUtc();
  // The sign is printed on its own, so hours and minutes come from the absolute value: -5400 s
  // gives "-01:30".
  const int seconds = offset < 0 ? -offset : offset;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', seconds / 3600,
                seconds / 60 % 60);
  text += zone;
  // Some zones had offsets with odd seconds in early years; 3208 s comes out as "+00:53:28".
  if (seconds % 60 != 0) {
    std::snprintf(zone, sizeof zone, ":%02d", seconds % 60);
    text += zone;
  }
  return text;
}

// QJsonObject sorts its keys, so the order of the inserts does not set the order in the text.
QByteArray ReadingPayload(const TSample& sample, int axes) {
  QJsonObject object;
  object.insert(QStringLiteral("time"), QString::fromStdString(LocalTimeText(sample.DateTime)));
  object.insert(QStringLiteral("x"), ValueOrNull(sample.Value[0]));
  if (axes == 3) {
    object.insert(QStringLiteral("y"), ValueOrNull(sample.Value[1]));
    object.insert(QStringLiteral("z"), ValueOrNull(sample.Value[2]));
    object.insert(QStringLiteral("magnitude"), ValueOrNull(Magnitude(sample)));
  }
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray StatusPayload(const MeterStatus& status) {
  QJsonObject object;
  object.insert(QStringLiteral("online"), status.online);
  object.insert(QStringLiteral("axes"), status.axes);
  object.insert(QStringLiteral("range"), QString::fromStdString(status.range));
  object.insert(QStringLiteral("mode"), status.ac ? QStringLiteral("AC") : QStringLiteral("DC"));
  object.insert(QStringLiteral("low_battery"), status.lowBattery);
  object.insert(QStringLiteral("dropped"), static_cast<qint64>(status.dropped));
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// ParseStatusPayload knows the last will by the missing "axes"; with that key added, the message
// would have to pass the full status checks.
QByteArray OfflinePayload() {
  return QByteArrayLiteral("{\"online\":false}");
}

std::optional<TSample> ParseReadingPayload(const QByteArray& payload, int axes,
                                           std::string& error) {
  const std::optional<QJsonObject> object = ReadObject(payload, error);
  if (!object) return std::nullopt;
  const QJsonValue time = object->value(QStringLiteral("time"));
  const std::optional<double> dateTime =
      time.isString() ? ParseLocalTime(time.toString()) : std::nullopt;
  if (!dateTime) {
    error = "\"time\" is not a local time with milliseconds and UTC offset";
    return std::nullopt;
  }
  // What the writer cannot write back does not come in either.
  if (LocalTimeText(*dateTime).empty()) {
    error = "\"time\" lies outside the years 100 to 9999";
    return std::nullopt;
  }
  TSample sample;
  sample.DateTime = *dateTime;
  for (int axis = 0; axis < 3; ++axis) {
    // With one axis, y and z must be absent, even as null; with three, each must be there.
    if (axis < axes) {
      if (!ReadValue(*object, AxisKeys[axis], sample.Value[axis], error)) return std::nullopt;
    } else if (object->contains(QLatin1String(AxisKeys[axis]))) {
      error = std::string("\"") + AxisKeys[axis] + "\" in a reading of a one-axis meter";
      return std::nullopt;
    }
  }
  if (axes != 3) {
    if (object->contains(QStringLiteral("magnitude"))) {
      error = "\"magnitude\" in a reading of a one-axis meter";
      return std::nullopt;
    }
    return sample;
  }
  double magnitude = 0;
  if (!ReadValue(*object, "magnitude", magnitude, error)) return std::nullopt;
  // Computed afresh from the parsed axes. The tolerance is relative above 1 mT and a fixed 1e-9
  // below: for 3, 4 and 0 the result is 5, so a difference of up to 5e-9 passes. With an
  // unreadable axis only UnreadableReading matches, which is what ReadValue makes of null.
  const double expected = Magnitude(sample);
  const bool agrees = std::isnan(expected)
                          ? magnitude == UnreadableReading
                          : std::fabs(magnitude - expected) <= 1e-9 * std::fmax(1.0, expected);
  if (!agrees) {
    error = "\"magnitude\" does not agree with x, y and z";
    return std::nullopt;
  }
  return sample;
}

std::optional<MeterStatus> ParseStatusPayload(const QByteArray& payload, std::string& error) {
  const std::optional<QJsonObject> object = ReadObject(payload, error);
  if (!object) return std::nullopt;
  MeterStatus status;
  const QJsonValue online = object->value(QStringLiteral("online"));
  if (!online.isBool()) {
    error = "\"online\" is not true or false";
    return std::nullopt;
  }
  status.online = online.toBool();
  // The last will says only that the meter is offline.
  if (!status.online && !object->contains(QStringLiteral("axes"))) return status;

  // Only an offline message may leave out "axes"; an online one without it is refused here.
  const QJsonValue axes = object->value(QStringLiteral("axes"));
  // Compared as a double before the conversion, so 1.5 is refused rather than turned into an
  // integer.
  if (!axes.isDouble() || (axes.toDouble() != 1 && axes.toDouble() != 3)) {
    error = "\"axes\" is not 1 or 3";
    return std::nullopt;
  }
  status.axes = axes.toInt();
  const QJsonValue range = object->value(QStringLiteral("range"));
  if (!range.isString()) {
    error = "\"range\" is not a text";
    return std::nullopt;
  }
  status.range = range.toString().toStdString();
  const QJsonValue mode = object->value(QStringLiteral("mode"));
  if (mode != QJsonValue(QStringLiteral("AC")) && mode != QJsonValue(QStringLiteral("DC"))) {
    error = "\"mode\" is not \"AC\" or \"DC\"";
    return std::nullopt;
  }
  status.ac = mode.toString() == QStringLiteral("AC");
  const QJsonValue battery = object->value(QStringLiteral("low_battery"));
  if (!battery.isBool()) {
    error = "\"low_battery\" is not true or false";
    return std::nullopt;
  }
  status.lowBattery = battery.toBool();
  const QJsonValue dropped = object->value(QStringLiteral("dropped"));
  const double count = dropped.toDouble(-1);
  // The default of -1 makes a missing count fail as well. The upper bound lies just below 2^53,
  // about 9.007e15, up to which a double holds each integer exactly, so the cast loses nothing.
  if (!dropped.isDouble() || count < 0 || count != std::floor(count) || count > 9e15) {
    error = "\"dropped\" is not a count";
    return std::nullopt;
  }
  status.dropped = static_cast<long long>(count);
  return status;
}
