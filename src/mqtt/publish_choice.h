#pragma once

#include <optional>
#include <string>

#include "mqtt/broker_url.h"
#include "mqtt/publisher.h"

// The environment variable that may hold the broker password.
inline constexpr const char* PasswordVariable = "INDUVANTIX_MQTT_PASSWORD";

// Publishing as the user chose it in the window's dialog, and as its settings keep it: the
// password itself is never part of it, only the file that holds it.
struct PublishChoice {
  std::string url;  // as typed; empty: not publishing
  int qos = 0;
  std::string caFile, certFile, keyFile;
  std::string passwordFile;  // empty: the password comes from the environment, if at all
  bool operator==(const PublishChoice&) const = default;
};

// The password for url: the first line of passwordFile when one is named, else the environment
// variable when url names a user (without one the variable is not meant for this broker). False,
// with the reason in error, when the file cannot be read.
bool ReadBrokerPassword(const std::string& passwordFile, const BrokerUrl& url,
                        std::optional<std::string>& password, std::string& error);

// The options a choice with a URL stands for, its password read; nothing, with the reason in
// error, when the URL does not read or the password file cannot be read.
std::optional<PublishOptions> ChoiceOptions(const PublishChoice& choice, std::string& error);
