#pragma once

#include <array>
#include <cstdint>

// The trace colours of channels X, Y and Z (green, red, blue) as 0xRRGGBB: the chart draws its
// traces in them and the workbook's chart its lines.
inline constexpr std::array<std::uint32_t, 3> TraceRgb = {0x008000, 0xFF0000, 0x0000FF};
