#include "app/publish_options.h"

#include "app/command_line.h"
#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"

std::unique_ptr<Publisher> CreatePublisher(const CommandLine& commandLine, std::string& error) {
  if (!commandLine.publish) return nullptr;
  PublishOptions options;
  options.url = *commandLine.publish;
  options.qos = commandLine.publishQos;
  options.caFile = commandLine.publishCa;
  options.certFile = commandLine.publishCert;
  options.keyFile = commandLine.publishKey;
  if (!ReadBrokerPassword(commandLine.publishPasswordFile, options.url, options.password, error)) {
    return nullptr;
  }
  std::unique_ptr<Publisher> publisher = Publisher::Create(options, error);
  if (!publisher) error = "--publish: " + error;
  return publisher;
}
