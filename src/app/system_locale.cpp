/*
 * Starts from the default separators and replaces each only when the system locale offers one that
 * fits a single ASCII char.
 */
#include "app/system_locale.h"

#include <QLocale>
#include <QString>

LocaleSeparators SystemLocaleSeparators() {
  const QLocale locale = QLocale::system();
  LocaleSeparators separators;
  const QString decimal = locale.decimalPoint();
  if (decimal.size() == 1 && decimal[0].unicode() < 0x80) {
    separators.Decimal = static_cast<char>(decimal[0].unicode());
  }
  // Qt names no time separator; it is the first character after the hours in the time format.
  const QString format = locale.timeFormat(QLocale::ShortFormat);
  const qsizetype hours = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
  if (hours >= 0) {
    // "HH:mm" skips both hour letters and takes the colon. A space, letter, quote or non-ASCII
    // character there ends the search with the default kept.
    for (qsizetype i = hours; i < format.size(); ++i) {
      const QChar c = format[i];
      if (c.toLower() == QLatin1Char('h')) continue;
      if (c.unicode() < 0x80 && !c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\'')) {
        separators.Time = static_cast<char>(c.unicode());
      }
      break;
    }
  }
  return separators;
}
