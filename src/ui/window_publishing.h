#pragma once

#include <QTimer>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"
#include "ui/live_publishing.h"

class QLabel;

// The window's side of publishing: the choice in effect and its publisher, what the publisher was
// last told of the meter and the label that shows the broker link.
struct WindowPublishing {
  PublishChoice choice;
  std::unique_ptr<Publisher> publisher;
  std::string url;      // as the label shows it, without the user name
  std::string failure;  // why the choice in effect could not be used; empty when it could
  int simulateAxes = 0;
  std::string meter;  // the name the meter is published under; empty until it named its probe
  MeterStatus status;
  MeterStatusWatch statusWatch;
  QLabel* label = nullptr;
  QTimer poll;
  std::uint64_t shownChange = std::numeric_limits<std::uint64_t>::max();
};
