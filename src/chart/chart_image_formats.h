#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "chart/chart_field.h"
#include "core/locale_separators.h"

class tdatarec;

// A kind of image file a record's chart can be drawn as.
struct ChartImageFormat {
  // The extension that chooses it (compared without case), with its dot.
  std::string extension;
  // The save dialog's filter text.
  std::string caption;
  // The picture as the file's bytes; empty when the size cannot be drawn.
  QByteArray (*draw)(const tdatarec& record, const QString& title, QSize size,
                     const LocaleSeparators& locale, const ChartOptions& options);
};

// Every kind of chart image.
const std::vector<ChartImageFormat>& ChartImageFormats();

// The kind whose extension ends fileName, compared without case; null when there is none.
const ChartImageFormat* ChartImageFormatOf(const std::string& fileName);
