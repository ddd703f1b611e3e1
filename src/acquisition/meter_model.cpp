/*
 * Produces the text a meter would send: a status line with flags at fixed positions, then value
 * lines made from a sine wave with noise. Answer joins the two. ValueLines draws from noise_, so
 * its text also depends on how many values were drawn before, while the status line and Wave
 * follow from the settings and their arguments alone.
 */
#include "meter_model.h"

#include <cmath>
#include <cstdio>
#include <numbers>

MeterModel::MeterModel(const MeterSettings& settings, std::uint32_t seed)
    : settings_(settings), noise_(seed) {}

std::string MeterStatusLine(const MeterSettings& settings) {
  std::string line = settings.Serial.substr(0, 4);
  // Pads a short serial with zeros so that the flags behind it keep their positions: "47" becomes
  // "4700".
  line.resize(4, '0');
  line += settings.Axes == 3 ? '3' : 'A';
  // Positions 5, 6, 8 and 10 carry nothing the program reads.
  line += " 0";
  line += settings.LowBattery ? '1' : '0';
  line += '0';
  line += settings.Ac ? '1' : '0';
  line += '0';
  switch (settings.RangeCode) {
    case 1:
      line += "001";
      break;
    case 2:
      line += "010";
      break;
    case 3:
      line += "100";
      break;
    default:
      line += "111";
      break;
  }
  return line + "\r\n";
}

double MeterModel::Wave(int axis, double timeMs) const {
  const double full = settings_.RangeCode == 1 ? 19.99 : settings_.RangeCode == 3 ? 1999.0 : 199.9;
  // With range 2 the peaks of X, Y and Z are 119.94, 89.955 and 59.97 mT; one period lasts 4 s and
  // the axes are 2.1 rad apart.
  const double amplitude = full * (0.6 - 0.15 * axis);
  const double phase = 2.0 * std::numbers::pi * timeMs / 4000.0 + axis * 2.1;
  const double value = amplitude * std::sin(phase);
  return settings_.Ac ? std::fabs(value) : value;
}

std::string MeterModel::ValueLine(char axisLetter, double value, bool unreadable) const {
  // The meter shows as many decimals as its range leaves room for.
  const double magnitude = std::fabs(value);
  int decimals = 0;
  switch (settings_.RangeCode) {
    case 1:
      decimals = 2;
      break;
    case 2:
      decimals = 1;
      break;
    case 3:
      decimals = 0;
      break;
    default:
      // The limits lie where rounding would add a digit: 19.996 with two decimals would print as
      // 20.00, so it gets one decimal and prints as 20.0.
      decimals = magnitude < 19.995 ? 2 : magnitude < 199.95 ? 1 : 0;
      break;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.*f", decimals, magnitude);
  std::string text = number;
  if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  // Two commas cannot be read as one number, while the axis letter, sign and unit stay as usual.
  if (unreadable) text = "1,2,3";
  std::string line;
  if (axisLetter != 0) line += axisLetter;
  line += settings_.Ac ? ' ' : (value < 0 ? '-' : '+');
  line += text;
  line += " mT\r\n";
  return line;
}

std::string MeterModel::ValueLines(double timeMs, bool unreadableNumbers) {
  std::normal_distribution<double> noise(0.0, 0.002);
  std::string lines;
  if (settings_.Axes == 3) {
    const char letters[3] = {'X', 'Y', 'Z'};
    for (int axis = 0; axis < 3; ++axis) {
      const double value = Wave(axis, timeMs) * (1.0 + noise(noise_));
      lines += ValueLine(letters[axis], value, unreadableNumbers);
    }
  } else {
    lines += ValueLine(0, Wave(0, timeMs) * (1.0 + noise(noise_)), unreadableNumbers);
  }
  return lines;
}

std::string MeterModel::Answer(double timeMs, bool unreadableNumbers) {
  return StatusLine() + ValueLines(timeMs, unreadableNumbers);
}
