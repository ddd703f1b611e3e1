#pragma once

#include <cstdint>
#include <random>
#include <string>

// What a simulated meter is set to show.
struct MeterSettings {
  int Axes = 3;                 // 1 or 3
  std::string Serial = "4711";  // four characters; the probe kind character follows them
  int RangeCode = 0;            // 0 automatic, 1 = 19.99 mT, 2 = 199.9 mT, 3 = 1999 mT
  bool Ac = false;
  bool LowBattery = false;
};

// Like "4711A 00000111\r\n": the status line a meter with these settings writes (the serial's
// first four characters and the probe kind, then the battery, AC and range flags).
std::string MeterStatusLine(const MeterSettings& settings);

// The text of a simulated meter: a status line and one value line per axis, each ended by CR LF,
// with a smooth waveform plus a little noise as the readings.
class MeterModel {
 public:
  explicit MeterModel(const MeterSettings& settings, std::uint32_t seed = 1);

  const MeterSettings& Settings() const { return settings_; }
  MeterSettings& Settings() { return settings_; }

  std::string StatusLine() const { return MeterStatusLine(settings_); }
  // The value lines of one reading taken at timeMs (milliseconds since any fixed start).
  std::string ValueLines(double timeMs, bool unreadableNumbers = false);
  // A status line followed by the value lines.
  std::string Answer(double timeMs, bool unreadableNumbers = false);

  // The flux density that the model shows on an axis at timeMs, before rounding and noise.
  double Wave(int axis, double timeMs) const;

 private:
  std::string ValueLine(char axisLetter, double value, bool unreadable) const;

  MeterSettings settings_;
  std::mt19937 noise_;
};
