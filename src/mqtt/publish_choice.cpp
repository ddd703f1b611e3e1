/*
 * Turns the user's stored choice into publish options, parsing the URL first because its user name
 * decides whether the environment password applies.
 */
#include "mqtt/publish_choice.h"

#include <cstdlib>
#include <fstream>

bool ReadBrokerPassword(const std::string& passwordFile, const BrokerUrl& url,
                        std::optional<std::string>& password, std::string& error) {
  // Leaves no earlier password behind when reading fails or no source applies.
  password.reset();
  if (!passwordFile.empty()) {
    std::ifstream file(passwordFile);
    std::string line;
    if (!file || !std::getline(file, line)) {
      error = "cannot read the password file " + passwordFile;
      return false;
    }
    // std::getline removes the '\n' only, so a CRLF file would otherwise add '\r' to the password.
    if (line.ends_with('\r')) line.pop_back();
    password = line;
  } else if (const char* variable = std::getenv(PasswordVariable);
             variable != nullptr && !url.user.empty()) {
    password = variable;
  }
  return true;
}

std::optional<PublishOptions> ChoiceOptions(const PublishChoice& choice, std::string& error) {
  PublishOptions options;
  auto url = ParseBrokerUrl(choice.url, error);
  if (!url) return std::nullopt;
  options.url = *url;
  // Anything but 1, such as 2, becomes 0.
  options.qos = choice.qos == 1 ? 1 : 0;
  options.caFile = choice.caFile;
  options.certFile = choice.certFile;
  options.keyFile = choice.keyFile;
  if (!ReadBrokerPassword(choice.passwordFile, options.url, options.password, error)) {
    return std::nullopt;
  }
  return options;
}
