#include "mqtt/publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// QoS 1 readings sent but not yet acknowledged: beyond this many the rest wait in the queue,
// which is bounded, rather than in the client's own, which is not.
constexpr int InFlightWindow = 100;
// The sender takes at most this many readings out of the queue at a time, under one lock, and
// formats and sends them after releasing it.
constexpr std::size_t BatchReadings = 256;
// On the way out, how long the queued readings and the offline status may take to go out.
constexpr auto FlushTime = 2s;
// Readings handed over without the lock before they are moved into the queue.
constexpr std::uint64_t HandOffSize = 256;

}  // namespace

struct Publisher::Impl {
  PublishOptions options;
  mosquitto* client = nullptr;
  BrokerFailure failure;

  mutable std::mutex lock;
  std::condition_variable sendWake;  // the sender: a reading, a status, the link up, stop
  bool senderWaits = false;          // the sender sleeps on sendWake: only then is it woken
  std::condition_variable netWake;   // the network thread: a meter named, stop

  // The queue: a ring of fixed size.
  std::vector<TSample> ring;
  std::size_t head = 0, count = 0;
  long long dropped = 0;
  std::vector<TSample> batch;  // the sender's readings taken out of the queue

  // The hand-off in front of the queue, so that a reading costs its caller no lock: the caller of
  // Enqueue, the one producer, writes a slot and then the tail; whoever holds the lock moves the
  // readings into the queue (TakeHandOff), so that they reach it in their order and the oldest
  // go first when it is full. Every look at the queue takes the hand-off first.
  std::array<TSample, HandOffSize> handOff{};
  alignas(64) std::atomic<std::uint64_t> handOffTail{0};
  alignas(64) std::atomic<std::uint64_t> handOffHead{0};
  std::uint64_t handOffHeadSeen = 0;  // the producer's last look at the head
  // The sender sleeps until a reading comes: the next one wakes it.
  alignas(64) std::atomic<bool> wantsReadings{false};

  std::string meter;  // the meter named last; empty until then
  MeterStatus status;
  bool statusDirty = false;

  bool connected = false;
  bool connackSeen = false;  // the broker took the connection; the loop has yet to return
  int inFlight = 0;
  bool stopping = false;      // the sender drains and ends
  bool netStop = false;       // the network thread disconnects and ends
  bool triedAtStop = false;   // the one more try at the end has begun
  bool failedAtStop = false;  // and failed: nothing more will go out
  PublishLink link;

  std::thread network, sender;

  ~Impl() {
    if (client != nullptr) mosquitto_destroy(client);
  }

  std::string Topic(const std::string& meterLevel, const char* leaf) const {
    return options.url.prefix + "/" + meterLevel + "/" + leaf;
  }

  // Under the lock.
  void SetLink(bool up, const std::string& reason) {
    if (link.up == up && link.reason == reason) return;
    link.up = up;
    link.reason = reason;
    ++link.change;
  }

  static Impl& Of(void* user) { return *static_cast<Impl*>(user); }

  static void OnConnect(mosquitto*, void* user, int rc) {
    Impl& self = Of(user);
    std::lock_guard guard(self.lock);
    if (rc == 0) {
      // The sender goes on once the loop that runs this has returned (Connected).
      self.connackSeen = true;
      self.SetLink(true, {});
    } else {
      self.SetLink(false, self.failure.Refused(rc));
    }
  }

  static void OnDisconnect(mosquitto*, void* user, int) {
    Impl& self = Of(user);
    std::lock_guard guard(self.lock);
    self.connackSeen = false;
    self.connected = false;
  }

  static void OnPublish(mosquitto*, void* user, int) {
    Impl& self = Of(user);
    bool wake = false;
    {
      std::lock_guard guard(self.lock);
      if (self.inFlight > 0) --self.inFlight;
      // Only a sender waiting with readings queued waits for room in the window. The hand-off is
      // left to the sender: taking it here, once per message sent, would pull the producer's
      // slots to this thread all the time.
      wake = self.senderWaits && (self.count > 0 || self.HandOffWaiting());
    }
    if (wake) self.sendWake.notify_all();
  }

  static void OnLog(mosquitto*, void* user, int level, const char* text) {
    Of(user).failure.Log(level, text);
  }

  // Waits for the back-off to pass; false once the thread is to end. At the end the queued
  // readings get one more try at once rather than after the back-off.
  bool WaitBeforeRetry(std::chrono::seconds delay) {
    std::unique_lock guard(lock);
    netWake.wait_for(guard, delay, [&] { return netStop || (stopping && !triedAtStop); });
    if (netStop) return false;
    if (stopping) triedAtStop = true;
    return true;
  }

  void RunNetwork() {
    auto retry = BrokerFirstRetry;
    std::string meterLevel;
    {
      std::unique_lock guard(lock);
      netWake.wait(guard, [&] { return netStop || !meter.empty(); });
      meterLevel = meter;
    }
    while (true) {
      {
        std::lock_guard guard(lock);
        if (netStop) break;
        meterLevel = meter;
      }
      failure.Clear();
      const std::string statusTopic = Topic(meterLevel, "status");
      const QByteArray offline = OfflinePayload();
      mosquitto_will_set(client, statusTopic.c_str(), static_cast<int>(offline.size()),
                         offline.constData(), 1, true);
      int rc = mosquitto_connect_async(client, options.url.host.c_str(), options.url.port,
                                       BrokerKeepAliveSeconds);
      bool movedMeter = false;
      if (rc == MOSQ_ERR_SUCCESS) {
        while ((rc = mosquitto_loop(client, BrokerLoopTimeoutMs, 1)) == MOSQ_ERR_SUCCESS) {
          std::lock_guard guard(lock);
          if (connackSeen) Connected();
          if (connected) retry = BrokerFirstRetry;
          if (netStop) break;
          if (meter != meterLevel) {
            movedMeter = true;
            break;
          }
        }
      }
      if (rc == MOSQ_ERR_SUCCESS) {
        // Asked to end (the sender has published the last status), or to publish another meter,
        // whose predecessor's status then says offline.
        if (movedMeter) {
          mosquitto_publish(client, nullptr, statusTopic.c_str(), static_cast<int>(offline.size()),
                            offline.constData(), 1, true);
        }
        Disconnect();
        if (movedMeter) continue;
        break;
      }
      const std::string reason = failure.Text(rc, errno);
      {
        std::lock_guard guard(lock);
        connected = false;
        SetLink(false, reason);
        if (triedAtStop) {
          failedAtStop = true;
          sendWake.notify_all();
        }
      }
      if (!WaitBeforeRetry(retry)) break;
      retry = std::min(retry * 2, BrokerLongestRetry);
    }
  }

  // Under the lock, once the loop that took the broker's answer to CONNECT has returned: the client
  // calls the connect callback before it sends again the readings that were in flight when the
  // link broke, and readings the sender published at once could overtake them.
  void Connected() {
    connackSeen = false;
    connected = true;
    // A broker that restarted has lost the retained status: say it again.
    statusDirty = !meter.empty();
    sendWake.notify_all();
  }

  // Sends what is queued and the DISCONNECT, for at most a moment.
  void Disconnect() {
    const auto until = Clock::now() + 1s;
    while (Clock::now() < until) {
      {
        std::lock_guard guard(lock);
        if (inFlight == 0) break;
      }
      if (mosquitto_loop(client, BrokerLoopTimeoutMs, 1) != MOSQ_ERR_SUCCESS) return;
    }
    // Nothing else uses the client now: unthreaded, it writes what is queued and the DISCONNECT
    // at once rather than in a later loop, so that the broker surely gets the DISCONNECT and
    // drops the last will.
    mosquitto_threaded_set(client, false);
    mosquitto_disconnect(client);
    mosquitto_threaded_set(client, true);
    while (Clock::now() < until + 1s &&
           mosquitto_loop(client, BrokerLoopTimeoutMs, 1) == MOSQ_ERR_SUCCESS) {
    }
    std::lock_guard guard(lock);
    connected = false;
  }

  // Publishes without the lock held; retained statuses always at least once.
  bool Publish(const std::string& topic, const QByteArray& payload, int qos, bool retain) {
    return mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.constData(), qos, retain) == MOSQ_ERR_SUCCESS;
  }

  // Under the lock: the reading goes to the end of the queue, the oldest one out when it is full.
  // True when that is the first drop since the status was last sent.
  bool Push(const TSample& sample) {
    const std::size_t size = ring.size();
    bool newlyDirty = false;
    if (count == size) {
      head = (head + 1) % size;
      --count;
      ++dropped;
      newlyDirty = !statusDirty && !meter.empty();
      statusDirty = !meter.empty();
    }
    ring[(head + count) % size] = sample;
    ++count;
    return newlyDirty;
  }

  // Under the lock: the handed-off readings into the queue. True when that dropped the first
  // reading since the status was last sent.
  bool TakeHandOff() {
    const std::uint64_t tail = handOffTail.load();
    std::uint64_t at = handOffHead.load(std::memory_order_relaxed);
    bool newlyDirty = false;
    for (; at != tail; ++at) newlyDirty = Push(handOff[at % HandOffSize]) || newlyDirty;
    handOffHead.store(at, std::memory_order_release);
    return newlyDirty;
  }

  bool HandOffWaiting() const {
    return handOffTail.load() != handOffHead.load(std::memory_order_relaxed);
  }

  // Under the lock, with the hand-off taken.
  bool CanSendReading() const { return connected && count > 0 && WindowOpen(); }
  bool WindowOpen() const { return options.qos == 0 || inFlight < InFlightWindow; }

  // Publishes the status with the drop count so far; under the lock, released while it sends.
  void SendStatus(std::unique_lock<std::mutex>& guard) {
    MeterStatus sent = status;
    sent.dropped = dropped;
    const std::string topic = Topic(meter, "status");
    statusDirty = false;
    guard.unlock();
    const bool ok = Publish(topic, StatusPayload(sent), 1, true);
    guard.lock();
    if (!ok) statusDirty = true;
  }

  // Publishes the oldest queued readings, a batch at a time; under the lock, released while it
  // formats and sends them. Those not sent go back to the front of the queue in their order, as
  // far as the readings queued meanwhile leave room.
  void SendReadings(std::unique_lock<std::mutex>& guard) {
    std::size_t taken = std::min(count, BatchReadings);
    if (options.qos == 1) {
      taken = std::min(taken, static_cast<std::size_t>(InFlightWindow - inFlight));
      inFlight += static_cast<int>(taken);
    }
    batch.clear();
    for (std::size_t i = 0; i < taken; ++i) {
      batch.push_back(ring[head]);
      head = (head + 1) % ring.size();
    }
    count -= taken;
    const int axes = status.axes;
    const std::string topic = Topic(meter, "reading");
    guard.unlock();
    std::size_t sent = 0;
    while (sent < taken && Publish(topic, ReadingPayload(batch[sent], axes), options.qos, false)) {
      ++sent;
    }
    guard.lock();
    if (sent == taken) return;
    if (options.qos == 1) inFlight -= static_cast<int>(taken - sent);
    for (std::size_t i = taken; i-- > sent;) {
      if (count < ring.size()) {
        head = (head + ring.size() - 1) % ring.size();
        ring[head] = batch[i];
        ++count;
      } else {
        ++dropped;
        statusDirty = true;
      }
    }
  }

  // Waits on sendWake until ready(), or until the time given; false on the timeout. ready() sees
  // the hand-off taken. A sender that could send a reading asks the producer to wake it for the
  // next one; it says so before it looks at the hand-off for the last time, and the producer
  // looks at the request after it has handed a reading over, so that one of them sees the other.
  template <class Ready>
  bool ReadyWithHandOff(Ready ready) {
    wantsReadings.store(connected && WindowOpen());
    TakeHandOff();
    return ready();
  }
  template <class Ready>
  void SenderWait(std::unique_lock<std::mutex>& guard, Ready ready) {
    senderWaits = true;
    sendWake.wait(guard, [&] { return ReadyWithHandOff(ready); });
    senderWaits = false;
    wantsReadings.store(false);
  }
  template <class Ready>
  bool SenderWait(std::unique_lock<std::mutex>& guard, Clock::time_point until, Ready ready) {
    senderWaits = true;
    const bool result = sendWake.wait_until(guard, until, [&] { return ReadyWithHandOff(ready); });
    senderWaits = false;
    wantsReadings.store(false);
    return result;
  }

  void RunSender() {
    std::unique_lock guard(lock);
    while (true) {
      SenderWait(guard, [&] { return stopping || (connected && statusDirty) || CanSendReading(); });
      if (stopping) break;
      if (statusDirty) {
        SendStatus(guard);
      } else {
        SendReadings(guard);
      }
    }
    // At the end the queued readings go first, for a short time at most, so that the last status
    // follows every reading that went out and counts the rest as dropped.
    const auto until = Clock::now() + FlushTime;
    while (count > 0 &&
           SenderWait(guard, until, [&] { return CanSendReading() || failedAtStop; }) &&
           CanSendReading()) {
      SendReadings(guard);
    }
    TakeHandOff();
    dropped += static_cast<long long>(count);
    count = 0;
    status.online = false;
    SenderWait(guard, until, [&] { return connected || failedAtStop; });
    if (connected) SendStatus(guard);
  }
};

Publisher::Publisher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Publisher> Publisher::Create(const PublishOptions& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  impl->ring.resize(std::max<std::size_t>(options.queueCapacity, 1));
  impl->batch.reserve(BatchReadings);
  impl->client = MakeBrokerClient(options, impl.get(), "mqtt://USER@HOST/PREFIX", error);
  if (impl->client == nullptr) return nullptr;
  mosquitto* client = impl->client;
  mosquitto_connect_callback_set(client, &Impl::OnConnect);
  mosquitto_disconnect_callback_set(client, &Impl::OnDisconnect);
  mosquitto_publish_callback_set(client, &Impl::OnPublish);
  mosquitto_log_callback_set(client, &Impl::OnLog);
  return std::unique_ptr<Publisher>(new Publisher(std::move(impl)));
}

Publisher::~Publisher() {
  Impl& impl = *impl_;
  {
    std::lock_guard guard(impl.lock);
    impl.stopping = true;
    impl.sendWake.notify_all();
    impl.netWake.notify_all();
  }
  if (impl.sender.joinable()) impl.sender.join();
  {
    std::lock_guard guard(impl.lock);
    impl.netStop = true;
    impl.netWake.notify_all();
  }
  if (impl.network.joinable()) impl.network.join();
}

void Publisher::SetMeter(const std::string& meter, const MeterStatus& status) {
  Impl& impl = *impl_;
  std::lock_guard guard(impl.lock);
  const bool first = impl.meter.empty();
  if (impl.meter != meter || impl.status != status) impl.statusDirty = true;
  impl.meter = meter;
  impl.status = status;
  if (first) {
    impl.network = std::thread([&impl] { impl.RunNetwork(); });
    impl.sender = std::thread([&impl] { impl.RunSender(); });
  }
  impl.netWake.notify_all();
  impl.sendWake.notify_all();
}

void Publisher::SetStatus(const MeterStatus& status) {
  Impl& impl = *impl_;
  std::lock_guard guard(impl.lock);
  if (impl.meter.empty() || impl.status == status) return;
  impl.status = status;
  impl.statusDirty = true;
  impl.sendWake.notify_all();
}

void Publisher::Enqueue(const TSample& sample) {
  Impl& impl = *impl_;
  const std::uint64_t tail = impl.handOffTail.load(std::memory_order_relaxed);
  if (tail - impl.handOffHeadSeen == HandOffSize) {
    impl.handOffHeadSeen = impl.handOffHead.load(std::memory_order_acquire);
    if (tail - impl.handOffHeadSeen == HandOffSize) {
      // The sender is busy or waits for the link: the readings go into the queue from here.
      bool wake = false;
      {
        std::lock_guard guard(impl.lock);
        wake = impl.TakeHandOff() && impl.senderWaits;
      }
      if (wake) impl.sendWake.notify_all();
      impl.handOffHeadSeen = tail;
    }
  }
  impl.handOff[tail % HandOffSize] = sample;
  impl.handOffTail.store(tail + 1);
  // Only the first reading after the sender asked wakes it.
  if (impl.wantsReadings.load() && impl.wantsReadings.exchange(false)) {
    std::lock_guard guard(impl.lock);
    impl.sendWake.notify_all();
  }
}

PublishLink Publisher::Link() const {
  std::lock_guard guard(impl_->lock);
  return impl_->link;
}

long long Publisher::Dropped() const {
  std::lock_guard guard(impl_->lock);
  impl_->TakeHandOff();
  return impl_->dropped;
}
