/*
 * Keeps the table that ties each file extension to its drawing function and looks a file name up
 * in it.
 */
#include "chart/chart_image_formats.h"

#include <algorithm>
#include <cctype>

#include "chart/chart_image.h"

// The static table lives until the program ends, so pointers into it from ChartImageFormatOf stay
// valid.
const std::vector<ChartImageFormat>& ChartImageFormats() {
  static const std::vector<ChartImageFormat> formats = {
      {".png", "PNG image (*.png)", ChartPng},
      {".svg", "SVG image (*.svg)", ChartSvg},
  };
  return formats;
}

const ChartImageFormat* ChartImageFormatOf(const std::string& fileName) {
  std::string name = fileName;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const ChartImageFormat& format : ChartImageFormats()) {
    if (name.ends_with(format.extension)) return &format;
  }
  return nullptr;
}
