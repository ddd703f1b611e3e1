/*
 * Splits a broker URL into its parts, refusing malformed text with a reason, and writes such a URL
 * back without its user name. ParseBrokerUrl works from the outside in: scheme, then the split at
 * the first slash, then user name, host and port, and last the topic prefix. Each step narrows a
 * view into the caller's text, and the parts are copied into the result as they are accepted. The
 * first fault ends the parse, so error describes one problem.
 */
#include "mqtt/broker_url.h"

#include <algorithm>
#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
           return a == std::tolower(static_cast<unsigned char>(b));
         });
}

// The limit of five digits keeps std::stoi within range, as 99999 is the largest value it can
// meet. An out-of-range number such as 70000 is still stored in port before false is returned.
bool ParsePort(std::string_view digits, int& port) {
  if (digits.empty() || digits.size() > 5 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  port = std::stoi(std::string(digits));
  return port >= 1 && port <= 65535;
}

// A host name or an IPv4 address: letters, digits, '-', '.' and '_'.
bool IsHostName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

// Requiring a colon refuses a host name or an IPv4 address in brackets. This tests the characters,
// not the full address grammar.
bool IsIpv6(std::string_view host) {
  return !host.empty() && host.find(':') != std::string_view::npos &&
         std::all_of(host.begin(), host.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
         });
}

}  // namespace

std::string BrokerUrl::Text() const {
  // The host is stored without brackets, so a colon is what marks IPv6; the brackets must return
  // or the port could not be told from the address.
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(tls ? "mqtts://" : "mqtt://") + (ipv6 ? "[" + host + "]" : host) + ":" +
         std::to_string(port) + "/" + prefix;
}

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& error) {
  const std::string usage = "mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX";
  BrokerUrl url;
  std::string_view rest;
  if (StartsWithNoCase(text, "mqtts://")) {
    url.tls = true;
    rest = text.substr(8);
  } else if (StartsWithNoCase(text, "mqtt://")) {
    rest = text.substr(7);
  } else {
    error = "a broker URL is " + usage + ", not " + std::string(text);
    return std::nullopt;
  }
  // Cutting here first keeps an '@' or ':' in the prefix from being read as a user name or port.
  // Without a slash the whole rest is the authority and the empty path is refused further down.
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash + 1);

  // The last '@' separates, so a user name may itself contain one: "a@b@host" gives user "a@b" and
  // host "host".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    if (userInfo.find(':') != std::string_view::npos) {
      error =
          "a password in the broker URL would be visible to every user through ps; give it in "
          "--publish-password-file FILE or in the environment variable INDUVANTIX_MQTT_PASSWORD";
      return std::nullopt;
    }
    if (userInfo.empty()) {
      error = "the broker URL has an empty user name before '@'";
      return std::nullopt;
    }
    url.user = std::string(userInfo);
    authority = authority.substr(at + 1);
  }

  std::string_view host = authority, port;
  // Tells "host:" from "host": the first has an empty port, which ParsePort refuses, and the
  // second takes the default.
  bool portGiven = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      error = "the broker URL's IPv6 address lacks its closing ']'";
      return std::nullopt;
    }
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) {
      error = "the broker URL has " + std::string(after) + " after the IPv6 address";
      return std::nullopt;
    }
    if (!after.empty()) {
      portGiven = true;
      port = after.substr(1);
    }
    if (!IsIpv6(host)) {
      error = "the broker URL's host [" + std::string(host) + "] is not an IPv6 address";
      return std::nullopt;
    }
  } else {
    // An IPv6 address without brackets is split at its first colon; the colons left in the port
    // then make ParsePort refuse it, unless the host part has failed before.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      portGiven = true;
    }
    if (!IsHostName(host)) {
      error = host.empty() ? "the broker URL names no host"
                           : "the broker URL's host " + std::string(host) + " is not a host name";
      return std::nullopt;
    }
  }
  url.host = std::string(host);
  url.port = url.tls ? BrokerUrl::DefaultTlsPort : BrokerUrl::DefaultPort;
  if (portGiven && !ParsePort(port, url.port)) {
    error = "the broker URL's port " + std::string(port) + " is not a number from 1 to 65535";
    return std::nullopt;
  }

  // The prefix: one or more topic levels, none of them empty, no wildcards.
  if (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty()) {
    error = "the broker URL needs a topic prefix: " + usage;
    return std::nullopt;
  }
  // Visits one level per pass. For "a//b" the first level ends at 1, the next starts at 2 and
  // finds a slash there, so end equals start and the level is empty.
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end == start) {
      error = "the broker URL's topic prefix " + std::string(path) + " has an empty level";
      return std::nullopt;
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  // The explicit length 4 keeps the NUL in the set; a view made from the bare literal would stop
  // before it.
  if (path.find_first_of(std::string_view("+#?\0", 4)) != std::string_view::npos) {
    error = "the broker URL's topic prefix " + std::string(path) +
            " holds a wildcard ('+', '#'), a '?' or a NUL";
    return std::nullopt;
  }
  url.prefix = std::string(path);
  return url;
}

std::string TopicLevel(std::string_view name) {
  if (name.empty()) return "meter";
  std::string level(name);
  for (char& c : level) {
    // Different names can end up as the same level: "a/b" and "a+b" both give "a_b".
    if (c == '/' || c == '+' || c == '#' || c == '\0') c = '_';
  }
  return level;
}
