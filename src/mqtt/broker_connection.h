#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "mqtt/broker_url.h"

struct mosquitto;

// Readings kept while the broker cannot take them: a full live record's worth.
inline constexpr std::size_t PublishQueueReadings = 21600;

// How to reach the broker.
struct PublishOptions {
  BrokerUrl url;
  int qos = 0;                          // of the readings: 0 at most once, 1 at least once
  std::optional<std::string> password;  // goes with url.user
  std::string caFile;                   // TLS: the broker's CA; empty: the system's CAs
  std::string certFile, keyFile;        // TLS: the client's certificate and key
  std::size_t queueCapacity =
      PublishQueueReadings;  // readings kept while the broker cannot take them
};

// The pace of a client's link: the keep-alive, the back-off between attempts (doubling from the
// first to the longest), and how long one pass of the network loop waits for the socket before
// the thread looks at its own flags again.
inline constexpr int BrokerKeepAliveSeconds = 30;
inline constexpr std::chrono::seconds BrokerFirstRetry{1};
inline constexpr std::chrono::seconds BrokerLongestRetry{30};
inline constexpr int BrokerLoopTimeoutMs = 100;

// Makes a client for options, user going to its callbacks: MQTT 3.1.1, for use from more than
// one thread, with the user name and password and the TLS files (the broker's certificate checked
// against caFile or the system's CAs). Checks first that the files can be read and that the
// options go together; userUrl, the URL form with a user name, goes in that message. Nothing,
// with the reason in error, when the options cannot be used.
mosquitto* MakeBrokerClient(const PublishOptions& options, void* user, const char* userUrl,
                            std::string& error);

// Why the attempts of one client to connect fail, in words for the user. The client's callbacks
// report the broker's refusal and the library's errors as they come.
class BrokerFailure {
 public:
  // Forgets what the last attempt reported.
  void Clear();
  // From the log callback: the last error, for a failed TLS handshake.
  void Log(int level, const char* text);
  // From the connect callback, with a return code other than 0; the reason, as Text gives it.
  std::string Refused(int connack);
  // The reason of a failed connect or loop call rc; error is errno, read right after the call.
  std::string Text(int rc, int error) const;

 private:
  mutable std::mutex lock_;
  std::string logError_, refused_;
};
