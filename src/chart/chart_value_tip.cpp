#include "chart/chart_value_tip.h"

#include <algorithm>
#include <cmath>

#include "chart/chart_painter.h"
#include "core/sample.h"
#include "records/datarec.h"
#include "records/value_format.h"

int NearestSampleIndex(const tdatarec& rec, double t) {
  const int before = rec.IndexAtOrBefore(t);
  if (before + 1 >= rec.Count()) return before;
  const double toBefore = std::abs(t - rec.RelTime(before));
  const double toAfter = std::abs(rec.RelTime(before + 1) - t);
  return toAfter < toBefore ? before + 1 : before;
}

QString ValueTipText(const tdatarec& rec, int i, const LocaleSeparators& locale) {
  static const char* const Names[3] = {"X", "Y", "Z"};
  QString text = QString::fromStdString(FormatTimeOfDay(rec.RelTime(i), locale));
  const std::string at = FormatDateTime(rec.Sample(i).DateTime, locale, true);
  if (!at.empty()) text += QStringLiteral("&nbsp;&nbsp;(%1)").arg(QString::fromStdString(at));
  const int channels = std::min(rec.ChannelCount(), 3);
  double squares = 0;
  bool allReadable = true;
  for (int c = 0; c < channels; ++c) {
    const double v = rec.SampleValue(i, c);
    squares += v * v;
    allReadable = allReadable && IsReadable(v);
    text += QStringLiteral("<br><span style=\"color:%1\">%2: %3 mT</span>")
                .arg(ChartPainter::TraceColour(c).name(), Names[c],
                     QString::fromStdString(FormatReading(v, locale)));
  }
  // An unreadable axis would make the magnitude a number that was never measured.
  if (channels == 3 && allReadable) {
    text += QStringLiteral("<br>|B|: %1 mT")
                .arg(QString::fromStdString(FormatReading(std::sqrt(squares), locale)));
  }
  return text;
}
