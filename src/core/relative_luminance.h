#pragma once

#include <cmath>

// Relative luminance of an sRGB colour (channels 0..1) as the web's contrast rules define it:
// 0 for black, 1 for white. Contrast ratios are made from it.
inline double RelativeLuminance(double red, double green, double blue) {
  const auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}
