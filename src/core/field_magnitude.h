#pragma once

#include <cmath>
#include <limits>

#include "core/sample.h"

// |B| of a three-axis reading, sqrt(x² + y² + z²). NaN when an axis is not readable: a magnitude
// made of the unreadable marker would be a number that was never measured.
inline double FieldMagnitude(double x, double y, double z) {
  if (!IsReadable(x) || !IsReadable(y) || !IsReadable(z)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::sqrt(x * x + y * y + z * z);
}
