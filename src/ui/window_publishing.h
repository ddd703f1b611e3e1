#pragma once

#include <QTimer>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "mqtt/publisher.h"

class QLabel;

// The window's side of --publish: the publisher, what it was last told of the meter and the
// label that shows the broker link.
struct WindowPublishing {
  std::unique_ptr<Publisher> publisher;
  std::string url;
  int simulateAxes = 0;
  std::string meter;  // the name the meter is published under; empty until it named its probe
  MeterStatus status;
  QLabel* label = nullptr;
  QTimer poll;
  std::uint64_t shownChange = std::numeric_limits<std::uint64_t>::max();
};
