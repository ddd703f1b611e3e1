#include "chart/chart_value_tip.h"

#include <algorithm>
#include <cmath>

#include "chart/chart_labels.h"
#include "chart/chart_painter.h"
#include "core/sample.h"
#include "records/datarec.h"
#include "records/field_units.h"
#include "records/value_format.h"

int NearestSampleIndex(const tdatarec& rec, double t) {
  const int before = rec.IndexAtOrBefore(t);
  if (before + 1 >= rec.Count()) return before;
  const double toBefore = std::abs(t - rec.RelTime(before));
  const double toAfter = std::abs(rec.RelTime(before + 1) - t);
  return toAfter < toBefore ? before + 1 : before;
}

std::string ShownReadingText(double milliTesla, FieldChannel channel, const FieldDisplay& display,
                             const LocaleSeparators& locale) {
  const double shown = display.Shown(milliTesla, channel);
  if (display.unit == FieldUnit::MilliTesla) return FormatReading(shown, locale);
  int shift = 0;
  switch (display.unit) {
    case FieldUnit::Gauss:
      shift = -1;
      break;
    case FieldUnit::MicroTesla:
      shift = -3;
      break;
    case FieldUnit::Tesla:
      shift = 3;
      break;
    default:
      break;
  }
  // The digit beyond the meter's resolution is left out when it is 0, as in mT; with no
  // decimals left (µT) it is a whole digit and stays.
  const int decimals = MeterDecimals(milliTesla) + 1 + shift;
  std::string text = FormatFixed(shown, std::max(0, decimals), locale);
  if (decimals > 0 && std::isfinite(shown) && text.back() == '0') {
    text.pop_back();
    if (decimals == 1) text.pop_back();  // the separator
  }
  return text;
}

QString ValueTipText(const tdatarec& rec, int i, const LocaleSeparators& locale,
                     const ChartOptions& options) {
  static const char* const Names[3] = {"X", "Y", "Z"};
  const FieldDisplay& display = options.display;
  const QString delta = display.Relative() ? QStringLiteral("\u0394") : QString();
  const QString unit = QString::fromStdString(UnitText(display.unit));
  QString text = QString::fromStdString(FormatTimeOfDay(rec.RelTime(i), locale));
  const std::string at = FormatDateTime(rec.Sample(i).DateTime, locale, true);
  if (!at.empty()) text += QStringLiteral("&nbsp;&nbsp;(%1)").arg(QString::fromStdString(at));
  if (display.Relative()) text += QStringLiteral("<br>REL");
  const int channels = std::min(rec.ChannelCount(), 3);
  for (int c = 0; c < channels; ++c) {
    const double v = rec.SampleValue(i, c);
    // An unreadable value is shown as the meter gave it, never as a difference.
    const std::string value =
        IsReadable(v) ? ShownReadingText(v, static_cast<FieldChannel>(c), display, locale)
                      : FormatReading(v, locale);
    text += QStringLiteral("<br><span style=\"color:%1\">%2%3: %4 %5</span>")
                .arg(ChartPainter::TraceColour(c).name(), delta, Names[c],
                     QString::fromStdString(value), unit);
  }
  // An unreadable axis would make the magnitude a number that was never measured.
  const double magnitude = ChannelValue(rec.Sample(i), FieldChannel::Magnitude);
  if (channels == 3 && IsReadable(magnitude)) {
    const QString line = delta + QStringLiteral("|B|: %1 %2")
                                     .arg(QString::fromStdString(ShownReadingText(
                                              magnitude, FieldChannel::Magnitude, display, locale)),
                                          unit);
    // In the trace's colour while |B| is drawn, as the axes are.
    text += options.magnitude ? QStringLiteral("<br><span style=\"color:%1\">%2</span>")
                                    .arg(ChartPainter::TraceColour(3).name(), line)
                              : QStringLiteral("<br>") + line;
  }
  return text;
}
