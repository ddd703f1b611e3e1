/*
 * Receives one meter's reading and status messages and hands their raw payloads to the caller's
 * handlers. Start sets up the client and a thread on Run, which connects, drives the client's loop
 * and, after a failure, reports the reason and tries again with a growing delay. The client's
 * callbacks run inside that loop, so the handlers are called on this one thread. The destructor
 * sets stop under the lock and joins the thread, so it must not be run from a handler.
 */
#include "mqtt/subscriber.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct ReadingSubscriber::Impl {
  PublishOptions options;
  Handlers handlers;
  std::string readingTopic, statusTopic;
  mosquitto* client = nullptr;
  BrokerFailure failure;

  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  bool subscribed = false;
  std::thread network;

  ~Impl() {
    if (client != nullptr) mosquitto_destroy(client);
  }

  static Impl& Of(void* user) { return *static_cast<Impl*>(user); }

  static void OnConnect(mosquitto* client, void* user, int rc) {
    Impl& self = Of(user);
    if (rc != 0) {
      self.failure.Refused(rc);
      return;
    }
    // QoS 1: a reading published at least once is not downgraded on its way here.
    const char* topics[2] = {self.readingTopic.c_str(), self.statusTopic.c_str()};
    // Subscribes anew on each accepted connection, with one request for both topics so that one
    // answer covers them.
    mosquitto_subscribe_multiple(client, nullptr, 2, const_cast<char* const*>(topics), 1, 0,
                                 nullptr);
  }

  static void OnSubscribe(mosquitto*, void* user, int, int, const int*) {
    Impl& self = Of(user);
    {
      std::lock_guard guard(self.lock);
      self.subscribed = true;
    }
    // Called without the lock, and only after the broker's answer to the subscription: an accepted
    // connection alone does not count as up.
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
    Of(user).failure.Log(level, text);
  }

  void Run() {
    auto retry = BrokerFirstRetry;
    while (true) {
      {
        std::lock_guard guard(lock);
        if (stop) break;
      }
      failure.Clear();
      int rc = mosquitto_connect_async(client, options.url.host.c_str(), options.url.port,
                                       BrokerKeepAliveSeconds);
      if (rc == MOSQ_ERR_SUCCESS) {
        while ((rc = mosquitto_loop(client, BrokerLoopTimeoutMs, 1)) == MOSQ_ERR_SUCCESS) {
          std::lock_guard guard(lock);
          // Reset only once subscribed, so a broker that accepts connections and drops them before
          // that still meets a growing delay.
          if (subscribed) retry = BrokerFirstRetry;
          if (stop) break;
        }
      }
      // Only stop leaves the loop with success; the link handler is not told of this end.
      if (rc == MOSQ_ERR_SUCCESS) {
        mosquitto_disconnect(client);
        break;
      }
      // Taken first, since the lock and the handler below may change errno.
      const std::string reason = failure.Text(rc, errno);
      {
        std::lock_guard guard(lock);
        subscribed = false;
      }
      handlers.link(false, reason);
      std::unique_lock guard(lock);
      // True also when stop was set before the wait began, so the thread ends without sitting out
      // the delay.
      if (wake.wait_for(guard, retry, [&] { return stop; })) break;
      retry = std::min(retry * 2, BrokerLongestRetry);
    }
  }
};

ReadingSubscriber::ReadingSubscriber(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<ReadingSubscriber> ReadingSubscriber::Start(const PublishOptions& options,
                                                            const std::string& meter,
                                                            Handlers handlers, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->handlers = std::move(handlers);
  const std::string base = options.url.prefix + "/" + TopicLevel(meter) + "/";
  impl->readingTopic = base + "reading";
  impl->statusTopic = base + "status";
  impl->client = MakeBrokerClient(options, impl.get(), "mqtt://USER@HOST/PREFIX/SERIAL", error);
  if (impl->client == nullptr) return nullptr;
  mosquitto* client = impl->client;
  mosquitto_connect_callback_set(client, &Impl::OnConnect);
  mosquitto_subscribe_callback_set(client, &Impl::OnSubscribe);
  mosquitto_message_callback_set(client, &Impl::OnMessage);
  mosquitto_log_callback_set(client, &Impl::OnLog);
  // The thread keeps a reference to the Impl, which stays where it is on the heap when the
  // unique_ptr moves into the ReadingSubscriber.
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
