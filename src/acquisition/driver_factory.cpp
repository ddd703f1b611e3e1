#include "driver_factory.h"

#include "serial_port_driver.h"
#include "simulated_driver.h"

namespace {
// A few readings per second, like the real meter.
constexpr int DemoAnswerDelayMs = 200;
}  // namespace

std::unique_ptr<FtdiDriver> CreateDriver(int simulateAxes, const std::string& port, Clock& clock) {
  if (simulateAxes == 1 || simulateAxes == 3) {
    MeterSettings settings;
    settings.Axes = simulateAxes;
    return std::make_unique<SimulatedDriver>(clock, settings, DemoAnswerDelayMs);
  }
  return std::make_unique<SerialPortDriver>(port);
}
