/*
 * Turns the broker options of the command line into a publisher or a subscribed remote meter. Both
 * go through BrokerOptions, so one set of password and TLS files serves either broker. A null
 * result with error untouched means that the option was not given, so callers tell that from a
 * failure by checking the option itself.
 */
#include "app/publish_options.h"

#include "acquisition/remote_meter_driver.h"
#include "app/command_line.h"
#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"

namespace {

// The options of a broker at url: the password and TLS files of the command line.
bool BrokerOptions(const CommandLine& commandLine, const BrokerUrl& url, PublishOptions& options,
                   std::string& error) {
  options.url = url;
  options.qos = commandLine.publishQos;
  options.caFile = commandLine.publishCa;
  options.certFile = commandLine.publishCert;
  options.keyFile = commandLine.publishKey;
  // Reads options.url, so the URL has to be copied in first.
  return ReadBrokerPassword(commandLine.publishPasswordFile, options.url, options.password, error);
}

}  // namespace

std::unique_ptr<Publisher> CreatePublisher(const CommandLine& commandLine, std::string& error) {
  if (!commandLine.publish) return nullptr;
  PublishOptions options;
  if (!BrokerOptions(commandLine, *commandLine.publish, options, error)) return nullptr;
  std::unique_ptr<Publisher> publisher = Publisher::Create(options, error);
  // Only a failure of Create gets the prefix; one from BrokerOptions is passed on as it was set.
  if (!publisher) error = "--publish: " + error;
  return publisher;
}

std::unique_ptr<RemoteMeterDriver> CreateRemoteMeter(const CommandLine& commandLine,
                                                     std::string& error) {
  if (!commandLine.remote) return nullptr;
  PublishOptions options;
  if (!BrokerOptions(commandLine, *commandLine.remote, options, error)) return nullptr;
  auto driver = std::make_unique<RemoteMeterDriver>(
      commandLine.remoteMeter, commandLine.remote->Text() + "/" + commandLine.remoteMeter);
  if (!driver->Subscribe(options, error)) {
    error = "--port: " + error;
    return nullptr;
  }
  return driver;
}
