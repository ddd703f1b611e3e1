#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/sample.h"
#include "mqtt/broker_connection.h"
#include "mqtt/reading_payload.h"

// The link to the broker as the user is told about it.
struct PublishLink {
  bool up = false;
  std::string reason;        // why the link is down; empty before the first attempt ends
  std::uint64_t change = 0;  // grows with every change of up or reason
};

// Publishes a meter's readings and status to a broker: PREFIX/METER/reading, one message per
// reading, and PREFIX/METER/status, retained; the broker's last will marks the meter offline when
// the program dies. A thread of its own connects, reconnects with a growing back-off (1 s to
// 30 s) and runs the client's network loop; another one sends. Callers only hand over readings:
// they wait neither for the network nor for the sending. While the broker cannot take them the
// readings wait in a queue of fixed size; when it is full the oldest go and are counted in the
// status's "dropped".
class Publisher {
 public:
  // Checks the options (TLS files, user and password) and makes the client; nothing connects yet.
  // Nothing, with the reason in error, when the options cannot be used.
  static std::unique_ptr<Publisher> Create(const PublishOptions& options, std::string& error);
  // Gives the queued readings up to two seconds to go out (a link that is down is tried once more
  // at once), counts those left as dropped, publishes the meter as offline with that count, then
  // disconnects.
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Names the meter (one topic level, see TopicLevel) and its status. The first call starts the
  // link; a new name moves to the new topics.
  void SetMeter(const std::string& meter, const MeterStatus& status);
  // A new status of the same meter; published when it differs from the last one.
  void SetStatus(const MeterStatus& status);
  // Queues a reading of the named meter. One thread at a time calls it. It allocates nothing,
  // takes a lock only for one reading in 256 or when the sender waits for the next reading, and
  // never one held across the network or the formatting.
  void Enqueue(const TSample& sample);

  PublishLink Link() const;
  // Readings dropped from the full queue so far.
  long long Dropped() const;

  struct Impl;

 private:
  explicit Publisher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};
