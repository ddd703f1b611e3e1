#include "mqtt/subscriber.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int KeepAliveSeconds = 30;
constexpr auto FirstRetry = 1s;
constexpr auto LongestRetry = 30s;
// How long the network loop waits for the socket before it looks at its stop flag again.
constexpr int LoopTimeoutMs = 100;
constexpr const char* SystemCaFolder = "/etc/ssl/certs";

std::once_flag LibraryInit;

}  // namespace

struct ReadingSubscriber::Impl {
  PublishOptions options;
  Handlers handlers;
  std::string readingTopic, statusTopic;
  mosquitto* client = nullptr;

  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  bool subscribed = false;
  std::string refused;  // the broker's answer to a refused connection
  std::string lastLogError;
  std::thread network;

  ~Impl() {
    if (client != nullptr) mosquitto_destroy(client);
  }

  static Impl& Of(void* user) { return *static_cast<Impl*>(user); }

  static void OnConnect(mosquitto* client, void* user, int rc) {
    Impl& self = Of(user);
    if (rc != 0) {
      std::lock_guard guard(self.lock);
      self.refused =
          std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
      return;
    }
    // QoS 1: a reading published at least once is not downgraded on its way here.
    const char* topics[2] = {self.readingTopic.c_str(), self.statusTopic.c_str()};
    mosquitto_subscribe_multiple(client, nullptr, 2, const_cast<char* const*>(topics), 1, 0,
                                 nullptr);
  }

  static void OnSubscribe(mosquitto*, void* user, int, int, const int*) {
    Impl& self = Of(user);
    {
      std::lock_guard guard(self.lock);
      self.subscribed = true;
    }
    self.handlers.link(true, {});
  }

  static void OnMessage(mosquitto*, void* user, const mosquitto_message* message) {
    Impl& self = Of(user);
    if (message->topic == nullptr) return;
    // The payload is copied: the client frees its buffer after the call.
    const QByteArray payload(static_cast<const char*>(message->payload),
                             message->payload == nullptr ? 0 : message->payloadlen);
    if (self.readingTopic == message->topic) {
      self.handlers.reading(payload);
    } else if (self.statusTopic == message->topic) {
      self.handlers.status(payload);
    }
  }

  static void OnLog(mosquitto*, void* user, int level, const char* text) {
    if (level != MOSQ_LOG_ERR) return;
    Impl& self = Of(user);
    std::lock_guard guard(self.lock);
    self.lastLogError = text;
  }

  std::string FailureText(int rc) {
    const int error = errno;
    std::lock_guard guard(lock);
    switch (rc) {
      case MOSQ_ERR_ERRNO:
        return std::generic_category().message(error);
      case MOSQ_ERR_TLS:
        return "TLS: " + (lastLogError.empty() ? std::string("handshake failed") : lastLogError);
      case MOSQ_ERR_CONN_REFUSED:
        return refused;
      case MOSQ_ERR_CONN_LOST:
        return "the connection to the broker was lost";
      default:
        return mosquitto_strerror(rc);
    }
  }

  void Run() {
    auto retry = FirstRetry;
    while (true) {
      {
        std::lock_guard guard(lock);
        if (stop) break;
        lastLogError.clear();
        refused.clear();
      }
      int rc = mosquitto_connect_async(client, options.url.host.c_str(), options.url.port,
                                       KeepAliveSeconds);
      if (rc == MOSQ_ERR_SUCCESS) {
        while ((rc = mosquitto_loop(client, LoopTimeoutMs, 1)) == MOSQ_ERR_SUCCESS) {
          std::lock_guard guard(lock);
          if (subscribed) retry = FirstRetry;
          if (stop) break;
        }
      }
      if (rc == MOSQ_ERR_SUCCESS) {
        mosquitto_disconnect(client);
        break;
      }
      const std::string reason = FailureText(rc);
      {
        std::lock_guard guard(lock);
        subscribed = false;
      }
      handlers.link(false, reason);
      std::unique_lock guard(lock);
      if (wake.wait_for(guard, retry, [&] { return stop; })) break;
      retry = std::min<std::chrono::seconds>(retry * 2, LongestRetry);
    }
  }
};

ReadingSubscriber::ReadingSubscriber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ReadingSubscriber> ReadingSubscriber::Start(const PublishOptions& options,
                                                            const std::string& meter,
                                                            Handlers handlers, std::string& error) {
  std::call_once(LibraryInit, [] { mosquitto_lib_init(); });
  if (options.password && options.url.user.empty()) {
    error = "a password needs a user name in the URL: mqtt://USER@HOST/PREFIX/SERIAL";
    return nullptr;
  }
  for (const std::string* file : {&options.caFile, &options.certFile, &options.keyFile}) {
    if (!file->empty() && !std::ifstream(*file).good()) {
      error = "cannot read " + *file;
      return nullptr;
    }
  }
  if (options.certFile.empty() != options.keyFile.empty()) {
    error = "a client certificate needs its key, and a key its certificate";
    return nullptr;
  }
  if (!options.url.tls && !(options.caFile.empty() && options.certFile.empty())) {
    error = "a CA or client certificate needs an mqtts:// URL";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->handlers = std::move(handlers);
  const std::string base = options.url.prefix + "/" + TopicLevel(meter) + "/";
  impl->readingTopic = base + "reading";
  impl->statusTopic = base + "status";
  impl->client = mosquitto_new(nullptr, true, impl.get());
  if (impl->client == nullptr) {
    error = "cannot make an MQTT client: " + std::generic_category().message(errno);
    return nullptr;
  }
  mosquitto* client = impl->client;
  mosquitto_threaded_set(client, true);
  mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(client, &Impl::OnConnect);
  mosquitto_subscribe_callback_set(client, &Impl::OnSubscribe);
  mosquitto_message_callback_set(client, &Impl::OnMessage);
  mosquitto_log_callback_set(client, &Impl::OnLog);
  if (!options.url.user.empty()) {
    const char* password = options.password ? options.password->c_str() : nullptr;
    if (mosquitto_username_pw_set(client, options.url.user.c_str(), password) != MOSQ_ERR_SUCCESS) {
      error = "the user name or password cannot be used";
      return nullptr;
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
      return nullptr;
    }
  }
  Impl& started = *impl;
  started.network = std::thread([&started] { started.Run(); });
  return std::unique_ptr<ReadingSubscriber>(new ReadingSubscriber(std::move(impl)));
}

ReadingSubscriber::~ReadingSubscriber() {
  {
    std::lock_guard guard(impl_->lock);
    impl_->stop = true;
  }
  impl_->wake.notify_all();
  if (impl_->network.joinable()) impl_->network.join();
}
