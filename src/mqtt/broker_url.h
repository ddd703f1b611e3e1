#pragma once

#include <optional>
#include <string>
#include <string_view>

// A broker and a topic prefix: mqtt://[USER@]HOST[:PORT]/PREFIX, or mqtts:// for TLS. HOST may be
// a bracketed IPv6 address. The password never comes from the URL: a command line is visible to
// every user through ps.
struct BrokerUrl {
  static constexpr int DefaultPort = 1883;
  static constexpr int DefaultTlsPort = 8883;

  bool tls = false;
  std::string user;  // empty: no user name
  std::string host;  // an IPv6 address without its brackets
  int port = 0;
  std::string prefix;  // topic levels without a leading or trailing slash, as "plant/line-2"

  // The URL as given back to the user, without the user name.
  std::string Text() const;
};

// Parses text; on a malformed URL returns nothing and sets error to the reason.
std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& error);

// A meter's name as one topic level: the characters a topic level cannot hold ('/', '+', '#', NUL)
// become '_', and an empty name is "meter".
std::string TopicLevel(std::string_view name);
