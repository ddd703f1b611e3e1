/*
 * Makes mosquitto clients from publish options and words the reasons why their connection attempts
 * fail. MakeBrokerClient checks the options before it creates anything, then passes the new client
 * to SetCredentials and destroys it if that fails. BrokerFailure keeps the last refusal and the
 * last logged error under one mutex, and Text picks between them and the library's wording by
 * return code. Clear belongs before a new attempt, or Text could give the reason of an earlier
 * one.
 */
#include "mqtt/broker_connection.h"

#include <mosquitto.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace {

// The system's CA certificates, for mqtts:// without a CA file.
constexpr const char* SystemCaFolder = "/etc/ssl/certs";

// Shared by all callers of MakeBrokerClient, because mosquitto_lib_init must come before other
// library calls and is not thread-safe.
std::once_flag LibraryInit;

// Checks that the options go together and their files can be read.
bool Usable(const PublishOptions& options, const char* userUrl, std::string& error) {
  if (options.password && options.url.user.empty()) {
    error = std::string("a password needs a user name in the URL: ") + userUrl;
    return false;
  }
  for (const std::string* file : {&options.caFile, &options.certFile, &options.keyFile}) {
    // An empty name means the file was not given. Opening is the whole test; the contents are not
    // looked at here.
    if (!file->empty() && !std::ifstream(*file).good()) {
      error = "cannot read " + *file;
      return false;
    }
  }
  if (options.certFile.empty() != options.keyFile.empty()) {
    error = "a client certificate needs its key, and a key its certificate";
    return false;
  }
  if (!options.url.tls && !(options.caFile.empty() && options.certFile.empty())) {
    error = "a CA or client certificate needs an mqtts:// URL";
    return false;
  }
  return true;
}

// Sets the user name, password and TLS files of a new client.
bool SetCredentials(mosquitto* client, const PublishOptions& options, std::string& error) {
  if (!options.url.user.empty()) {
    // Null sends a user name without a password, while a password that is present but empty is
    // still passed on as an empty string.
    const char* password = options.password ? options.password->c_str() : nullptr;
    if (mosquitto_username_pw_set(client, options.url.user.c_str(), password) != MOSQ_ERR_SUCCESS) {
      error = "the user name or password cannot be used";
      return false;
    }
  }
  if (options.url.tls) {
    const char* ca = options.caFile.empty() ? nullptr : options.caFile.c_str();
    const char* cert = options.certFile.empty() ? nullptr : options.certFile.c_str();
    const char* key = options.keyFile.empty() ? nullptr : options.keyFile.c_str();
    if (ca == nullptr) mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    const int rc =
        mosquitto_tls_set(client, ca, ca == nullptr ? SystemCaFolder : nullptr, cert, key, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      error = std::string("the TLS files cannot be used: ") + mosquitto_strerror(rc);
      return false;
    }
  }
  return true;
}

}  // namespace

mosquitto* MakeBrokerClient(const PublishOptions& options, void* user, const char* userUrl,
                            std::string& error) {
  std::call_once(LibraryInit, [] { mosquitto_lib_init(); });
  if (!Usable(options, userUrl, error)) return nullptr;
  // With a null id the library generates one, which it allows only together with a clean session,
  // the true here.
  mosquitto* client = mosquitto_new(nullptr, true, user);
  if (client == nullptr) {
    error = "cannot make an MQTT client: " + std::generic_category().message(errno);
    return nullptr;
  }
  mosquitto_threaded_set(client, true);
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!SetCredentials(client, options, error)) {
    // The caller gets no pointer on failure, so the client has to be freed here; on success the
    // caller owns it.
    mosquitto_destroy(client);
    return nullptr;
  }
  return client;
}

void BrokerFailure::Clear() {
  std::lock_guard guard(lock_);
  logError_.clear();
  refused_.clear();
}

void BrokerFailure::Log(int level, const char* text) {
  // Other levels are dropped so that they cannot overwrite the error that explains a failed
  // handshake.
  if (level != MOSQ_LOG_ERR) return;
  std::lock_guard guard(lock_);
  logError_ = text;
}

std::string BrokerFailure::Refused(int connack) {
  std::lock_guard guard(lock_);
  refused_ = std::string("the broker refused the connection: ") + mosquitto_connack_string(connack);
  return refused_;
}

std::string BrokerFailure::Text(int rc, int error) const {
  std::lock_guard guard(lock_);
  switch (rc) {
    case MOSQ_ERR_ERRNO:
      return std::generic_category().message(error);
    case MOSQ_ERR_TLS:
      return "TLS: " + (logError_.empty() ? std::string("handshake failed") : logError_);
    case MOSQ_ERR_CONN_REFUSED:
      // Empty unless Refused has run since the last Clear.
      return refused_;
    case MOSQ_ERR_CONN_LOST:
      return "the connection to the broker was lost";
    default:
      return mosquitto_strerror(rc);
  }
}
