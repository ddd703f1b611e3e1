#pragma once

#include <memory>
#include <string>

#include "ftdi_driver.h"

class Clock;

// The driver the program runs with: the built-in simulated one- or three-axis meter when
// simulateAxes is 1 or 3, otherwise the serial port (searched by its USB description when port is
// empty). The clock must outlive the driver.
std::unique_ptr<FtdiDriver> CreateDriver(int simulateAxes, const std::string& port, Clock& clock);
