#include "app/publish_options.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "app/command_line.h"
#include "mqtt/publisher.h"

std::unique_ptr<Publisher> CreatePublisher(const CommandLine& commandLine, std::string& error) {
  if (!commandLine.publish) return nullptr;
  PublishOptions options;
  options.url = *commandLine.publish;
  options.qos = commandLine.publishQos;
  options.caFile = commandLine.publishCa;
  options.certFile = commandLine.publishCert;
  options.keyFile = commandLine.publishKey;
  if (!commandLine.publishPasswordFile.empty()) {
    std::ifstream file(commandLine.publishPasswordFile);
    std::string password;
    if (!file || !std::getline(file, password)) {
      error = "cannot read the password file " + commandLine.publishPasswordFile;
      return nullptr;
    }
    if (password.ends_with('\r')) password.pop_back();
    options.password = password;
  } else if (const char* password = std::getenv(PasswordVariable);
             password != nullptr && !options.url.user.empty()) {
    // Without a user name in the URL the variable is not meant for this broker.
    options.password = password;
  }
  std::unique_ptr<Publisher> publisher = Publisher::Create(options, error);
  if (!publisher) error = "--publish: " + error;
  return publisher;
}
