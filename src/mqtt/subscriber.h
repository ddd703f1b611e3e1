#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <string>

#include "mqtt/broker_connection.h"
#include "mqtt/reading_payload.h"

// Receives what another instance publishes of one meter: PREFIX/METER/reading and
// PREFIX/METER/status. A thread of its own connects (the same options as a publisher: user,
// password, TLS files), subscribes, reconnects with a growing back-off (1 s to 30 s) and runs the
// client's network loop; nothing is ever published. The handlers run on that thread.
class ReadingSubscriber {
 public:
  struct Handlers {
    std::function<void(const QByteArray&)> reading;
    std::function<void(const QByteArray&)> status;
    // The link to the broker went up (subscribed) or down, with the reason.
    std::function<void(bool up, const std::string& reason)> link;
  };

  // Checks the options and starts the thread; nothing, with the reason in error, when the options
  // cannot be used. queueCapacity of the options is not used.
  static std::unique_ptr<ReadingSubscriber> Start(const PublishOptions& options,
                                                  const std::string& meter, Handlers handlers,
                                                  std::string& error);
  // Disconnects and ends the thread; no handler runs after it returns.
  ~ReadingSubscriber();
  ReadingSubscriber(const ReadingSubscriber&) = delete;
  ReadingSubscriber& operator=(const ReadingSubscriber&) = delete;

  struct Impl;

 private:
  explicit ReadingSubscriber(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
