// Publishing to a local mosquitto, which the benchmark starts as the tests do:
//  1. throughput: readings from the acquisition thread's pass (simulated three-axis meter on a
//     virtual clock) go through the real publisher, once as fast as the pass makes them (which
//     measures how the producer and the sender share the queue, not what the link carries) and
//     then offered at paced rates of 20,000 to 50,000 per second; a libmosquitto subscriber
//     counts them. Prints the readings per second that arrived, those the publisher's queue
//     dropped or that never arrived, and the highest paced rate that arrived whole;
//  2. the acquisition pass's own throughput (the thread's processor time) without and with
//     publishing, medians of alternating runs, and their ratio;
//  3. latency from a reading handed to the publisher to the same reading read back by the
//     subscriber with the strict payload reader: p50, p99 and the largest;
//  4. the same latency to a second program's window: the remote meter's driver subscribed at the
//     broker, polled by a running acquisition thread that hands each reading to the main thread
//     through its event loop, where it is timed.
// Prints figures, asserts nothing.
// Usage: bench_publishing [SECONDS] [QOS] [pipeline]   (pipeline: that phase alone)
#include <mosquitto.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/qt_main_thread_caller.h"
#include "acquisition/remote_meter_driver.h"
#include "acquisition/simulated_driver.h"
#include "broker.h"
#include "mqtt/publisher.h"
#include "mqtt/reading_payload.h"
#include "support/inline_caller.h"
#include "support/virtual_clock.h"
#include "thread_cpu.h"
#include "ui/live_publishing.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* Prefix = "bench";
constexpr int PipelineRuns = 15;
constexpr long PipelinePasses = 100000;

double SecondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A libmosquitto client subscribed to the readings; each one goes to onReading on the client's
// own thread. Another source of readings (a remote meter's driver) can stand in for it.
class BenchSubscriber {
 public:
  using OnReading = std::function<void(const mosquitto_message&)>;
  // The readings of one meter: each phase publishes under a name of its own, so that readings of
  // an earlier one that the broker still delivers are not counted.
  BenchSubscriber(int port, int qos, const std::string& meter, OnReading onReading)
      : onReading_(std::move(onReading)) {
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<BenchSubscriber*>(self)->onReading_(*m);
    });
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<BenchSubscriber*>(self)->subscribed_ = true;
    });
    const std::string topic = std::string(Prefix) + "/" + meter + "/reading";
    if (mosquitto_connect(client_, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(client_, nullptr, topic.c_str(), qos) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
      std::fprintf(stderr, "the subscriber cannot connect\n");
      std::exit(1);
    }
    const auto until = SteadyClock::now() + 10s;
    while (!subscribed_ && SteadyClock::now() < until) std::this_thread::sleep_for(5ms);
  }
  ~BenchSubscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
  }
  BenchSubscriber(const BenchSubscriber&) = delete;
  BenchSubscriber& operator=(const BenchSubscriber&) = delete;

 private:
  OnReading onReading_;
  mosquitto* client_ = nullptr;
  std::atomic<bool> subscribed_{false};
};

std::unique_ptr<Publisher> MakePublisher(int port, int qos) {
  std::string error;
  PublishOptions options;
  options.url = *ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(port) + "/" + Prefix, error);
  options.qos = qos;
  auto publisher = Publisher::Create(options, error);
  if (!publisher) {
    std::fprintf(stderr, "no publisher: %s\n", error.c_str());
    std::exit(1);
  }
  return publisher;
}

// Waits until the publisher's link is up; false after 10 s.
bool LinkUp(const Publisher& publisher) {
  const auto until = SteadyClock::now() + 10s;
  while (!publisher.Link().up) {
    if (SteadyClock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The window's side of a recorded reading when it publishes: the status as the window tells it,
// then the reading into the publisher's queue. Without a publisher the reading goes nowhere.
class PublishingView final : public LiveView {
 public:
  PublishingView(Publisher* publisher, std::string meter, const TRSth* const& acquisition)
      : publisher_(publisher), meter_(std::move(meter)), acquisition_(acquisition) {}
  void UpdateStatus() override {}
  void SetLabelText(Label, const std::string&) override {}
  void SetRecordingColour(std::uint32_t) override {}
  bool HasLiveRecord() const override { return true; }
  void AppendToLiveRecord(const TSample& sample) override {
    ++readings;
    if (publisher_ == nullptr) return;
    // As the window: the status only when it changed (the window then also looks at the name).
    if (!named_ ||
        (watch_.Changed(*acquisition_) && PublishedStatus(*acquisition_, status_) != status_)) {
      status_ = PublishedStatus(*acquisition_, status_);
      if (!named_) {
        publisher_->SetMeter(meter_, status_);
        named_ = true;
      }
      publisher_->SetStatus(status_);
    }
    publisher_->Enqueue(sample);
  }
  long readings = 0;

 private:
  Publisher* publisher_;
  std::string meter_;
  const TRSth* const& acquisition_;
  MeterStatus status_;
  MeterStatusWatch watch_;
  bool named_ = false;
};

// The simulated three-axis meter, answering at once, through the thread's pass into view.
struct Pipeline {
  Pipeline(Publisher* publisher, const std::string& meter) : view(publisher, meter, thread) {
    ResetDeviceHandle();
    MeterSettings settings;
    settings.Axes = 3;
    driver = std::make_unique<SimulatedDriver>(clock, settings);
    owned = std::make_unique<TRSth>(AcquisitionContext{*driver, clock, caller, {',', ':'}}, view,
                                    false);
    thread = owned.get();
    while (owned->GetChannelCount() == 0) owned->RunPass();
    owned->SetRecording(true);
  }
  ~Pipeline() {
    owned.reset();
    ResetDeviceHandle();
  }
  void Pass() { owned->RunPass(); }

  VirtualClock clock;
  InlineCaller caller;
  const TRSth* thread = nullptr;
  PublishingView view;
  std::unique_ptr<SimulatedDriver> driver;
  std::unique_ptr<TRSth> owned;
};

struct Delivered {
  double offeredRate = 0;  // 0: unpaced
  long offered = 0, received = 0, dropped = 0;
  double arrivedRate = 0;
  // Everything arrived, and at the pace offered rather than out of the queue long after.
  bool Sustained() const {
    return offered > 0 && received == offered && arrivedRate >= 0.98 * offeredRate;
  }
};

// Readings offered at rate per second (0: as fast as the pass makes them) for seconds.
Delivered Throughput(int port, int qos, double seconds, double rate) {
  std::atomic<long> received{0};
  std::atomic<SteadyClock::rep> lastArrival{0};
  const std::string meter =
      rate > 0 ? "offered-" + std::to_string(static_cast<long>(rate)) : "unpaced";
  BenchSubscriber subscriber(port, qos, meter, [&](const mosquitto_message&) {
    ++received;
    lastArrival = SteadyClock::now().time_since_epoch().count();
  });
  auto publisher = MakePublisher(port, qos);
  long offered = 0;
  SteadyClock::time_point start;
  {
    Pipeline pipeline(publisher.get(), meter);
    pipeline.Pass();  // names the meter, which starts the link
    if (!LinkUp(*publisher)) {
      std::fprintf(stderr, "the publisher does not connect\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(200ms);
    const long before = pipeline.view.readings;
    const long baseReceived = received;
    start = SteadyClock::now();
    // Paced in steps of a millisecond.
    while (SecondsSince(start) < seconds) {
      if (rate > 0) {
        const long due = static_cast<long>(SecondsSince(start) * rate);
        while (pipeline.view.readings - before < due) pipeline.Pass();
        std::this_thread::sleep_for(1ms);
      } else {
        for (int i = 0; i < 100; ++i) pipeline.Pass();
      }
    }
    offered = pipeline.view.readings - before;
    received -= baseReceived;
  }
  // The rest of the queue, until nothing more arrives for two seconds.
  long seen = -1;
  while (received != seen) {
    seen = received;
    std::this_thread::sleep_for(2s);
  }
  const double span =
      std::chrono::duration<double>(
          SteadyClock::time_point(SteadyClock::duration(lastArrival.load())) - start)
          .count();
  Delivered result;
  result.offeredRate = rate;
  result.offered = offered;
  result.received = received;
  result.dropped = publisher->Dropped();
  result.arrivedRate = span > 0 ? static_cast<double>(received) / span : 0.0;
  char offeredText[32];
  std::snprintf(offeredText, sizeof offeredText, rate > 0 ? "%.0f/s" : "unpaced", rate);
  std::printf(
      "throughput  offered %-8s %9ld readings in %.1f s; arrived %9ld in %.2f s = %8.0f "
      "readings/s; dropped by the queue %ld, otherwise lost %ld\n",
      offeredText, offered, seconds, result.received, span, result.arrivedRate, result.dropped,
      offered - result.received - result.dropped);
  std::fflush(stdout);
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Readings per second of the acquisition thread's processor time, and of wall time.
void PipelineCost(int port, int qos) {
  BenchSubscriber subscriber(port, qos, "pipeline", [](const mosquitto_message&) {});
  std::vector<double> cpu[2], wall[2];
  for (int run = 0; run < PipelineRuns; ++run) {
    for (int publishing = 0; publishing < 2; ++publishing) {
      std::unique_ptr<Publisher> publisher;
      if (publishing == 1) publisher = MakePublisher(port, qos);
      Pipeline pipeline(publisher.get(), "pipeline");
      pipeline.Pass();
      if (publisher && !LinkUp(*publisher)) std::exit(1);
      const double cpuStart = ThreadCpuSeconds();
      const auto wallStart = SteadyClock::now();
      for (long i = 0; i < PipelinePasses; ++i) pipeline.Pass();
      cpu[publishing].push_back(PipelinePasses / (ThreadCpuSeconds() - cpuStart));
      wall[publishing].push_back(PipelinePasses / SecondsSince(wallStart));
    }
  }
  const double cpuOff = Median(cpu[0]), cpuOn = Median(cpu[1]);
  const double wallOff = Median(wall[0]), wallOn = Median(wall[1]);
  std::printf(
      "pipeline    without publishing %9.0f readings/s (thread CPU), %9.0f (wall)\n"
      "pipeline    with publishing    %9.0f readings/s (thread CPU), %9.0f (wall)\n"
      "pipeline    with/without       %9.3f (thread CPU), %9.3f (wall); medians of %d runs of "
      "%ld passes\n",
      cpuOff, wallOff, cpuOn, wallOn, cpuOn / cpuOff, wallOn / wallOff, PipelineRuns,
      PipelinePasses);
}

MeterStatus OnlineThreeAxes() {
  MeterStatus status;
  status.online = true;
  status.axes = 3;
  status.range = "auto";
  return status;
}

// Hands count readings to the publisher at rate per second, reading i with X = i, and notes when
// each was handed over.
void Offer(Publisher& publisher, std::vector<std::atomic<SteadyClock::rep>>& handed, double rate) {
  const auto start = SteadyClock::now();
  const auto step = std::chrono::duration_cast<SteadyClock::duration>(1s / rate);
  for (std::size_t i = 0; i < handed.size(); ++i) {
    std::this_thread::sleep_until(start + step * static_cast<long>(i));
    TSample sample{45000.0 + static_cast<double>(i) / 86400.0 / rate,
                   {static_cast<double>(i), -1.5, 0.25}};
    handed[i] = SteadyClock::now().time_since_epoch().count();
    publisher.Enqueue(sample);
  }
}

double MsSince(SteadyClock::rep then) {
  return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch() -
                                                   SteadyClock::duration(then))
      .count();
}

void PrintLatencies(const char* where, std::size_t count, double rate,
                    std::vector<double> latencies, const std::string& more) {
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies.empty()
               ? 0.0
               : latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))];
  };
  std::printf(
      "latency     to %s: %zu readings at %.0f/s, %zu arrived%s: p50 %.2f ms, p99 %.2f ms, "
      "largest %.2f ms\n",
      where, count, rate, latencies.size(), more.c_str(), at(0.5), at(0.99),
      latencies.empty() ? 0.0 : latencies.back());
  std::fflush(stdout);
}

// Latency of readings offered at rate per second for seconds, to a subscriber that reads each
// back with the strict payload reader.
void Latency(int port, int qos, double seconds, double rate) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<std::atomic<SteadyClock::rep>> handed(count);
  std::vector<double> latencies;
  latencies.reserve(count);
  std::atomic<long> refused{0};
  std::mutex lock;
  BenchSubscriber subscriber(port, qos, "latency", [&](const mosquitto_message& message) {
    std::string error;
    const auto sample = ParseReadingPayload(
        QByteArray(static_cast<const char*>(message.payload), message.payloadlen), 3, error);
    const auto index = sample ? static_cast<std::size_t>(sample->Value[0]) : count;
    if (index >= count) {
      ++refused;
      return;
    }
    const double ms = MsSince(handed[index].load());
    std::lock_guard guard(lock);
    latencies.push_back(ms);
  });
  auto publisher = MakePublisher(port, qos);
  publisher->SetMeter("latency", OnlineThreeAxes());
  if (!LinkUp(*publisher)) std::exit(1);
  std::this_thread::sleep_for(200ms);
  Offer(*publisher, handed, rate);
  std::this_thread::sleep_for(1s);
  publisher.reset();
  std::lock_guard guard(lock);
  PrintLatencies("a subscriber", count, rate, latencies,
                 " (" + std::to_string(refused.load()) + " refused by the reader)");
}

// The second window's side: each reading the acquisition thread hands over is timed on the main
// thread, as the window would append it to its live record. The first reading after an open is
// shown twice; only its first arrival counts.
class TimingView final : public LiveView {
 public:
  explicit TimingView(const std::vector<std::atomic<SteadyClock::rep>>& handed)
      : handed_(handed), seen_(handed.size(), false) {}
  // Records once the meter has named its probe, as the window does.
  void UpdateStatus() override {
    if (acquisition != nullptr) acquisition->SetRecording(true);
  }
  void SetLabelText(Label, const std::string&) override {}
  void SetRecordingColour(std::uint32_t) override {}
  bool HasLiveRecord() const override { return true; }
  void AppendToLiveRecord(const TSample& sample) override {
    const double x = sample.Value[0];
    if (!(x >= 0 && x < static_cast<double>(handed_.size()))) return;
    const auto index = static_cast<std::size_t>(x);
    if (seen_[index] || handed_[index].load() == 0) return;
    seen_[index] = true;
    latencies.push_back(MsSince(handed_[index].load()));
  }
  TRSth* acquisition = nullptr;
  std::vector<double> latencies;  // main thread only

 private:
  const std::vector<std::atomic<SteadyClock::rep>>& handed_;
  std::vector<bool> seen_;
};

// Latency of readings offered at rate per second for seconds, to a second program that takes
// them as its meter (--port mqtt://...): the remote meter's driver subscribed at the broker, a
// running acquisition thread over it, the main thread's event loop.
void RemoteLatency(int port, int qos, double seconds, double rate) {
  const std::string meter = "remote";
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<std::atomic<SteadyClock::rep>> handed(count);
  auto publisher = MakePublisher(port, qos);
  publisher->SetMeter(meter, OnlineThreeAxes());
  if (!LinkUp(*publisher)) std::exit(1);

  std::string error;
  PublishOptions options;
  options.url = *ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(port) + "/" + Prefix, error);
  options.qos = qos;
  RemoteMeterDriver driver(meter, options.url.Text() + "/" + meter);
  if (!driver.Subscribe(options, error)) {
    std::fprintf(stderr, "the remote meter cannot subscribe: %s\n", error.c_str());
    std::exit(1);
  }
  ResetDeviceHandle();
  SystemClock clock;
  QtMainThreadCaller caller;
  TimingView view(handed);
  auto acquisition =
      std::make_unique<TRSth>(AcquisitionContext{driver, clock, caller, {',', ':'}}, view);
  view.acquisition = acquisition.get();

  QEventLoop loop;
  std::atomic<bool> named{false};
  std::thread feeder([&] {
    const auto until = SteadyClock::now() + 10s;
    while (acquisition->GetChannelCount() == 0 && SteadyClock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    named = acquisition->GetChannelCount() != 0;
    if (named) {
      Offer(*publisher, handed, rate);
      std::this_thread::sleep_for(1s);
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  feeder.join();
  acquisition.reset();
  ResetDeviceHandle();
  if (!named) {
    std::fprintf(stderr, "the remote meter does not name its probe\n");
    std::exit(1);
  }
  const RemoteMeterReport report = driver.Report();
  PrintLatencies("a second window", count, rate, view.latencies,
                 " (" + std::to_string(report.dropped) + " dropped by the remote meter)");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int qos = argc > 2 ? std::atoi(argv[2]) : 0;
  // A third argument "pipeline" runs that phase alone.
  const bool onlyPipeline = argc > 3 && std::string(argv[3]) == "pipeline";
  mosquitto_lib_init();
  QTemporaryDir folder;
  Broker broker(folder.path());
  if (!broker.Start()) {
    std::fprintf(stderr, "mosquitto does not start:\n%s\n", broker.Log().c_str());
    return 1;
  }
  std::printf("publishing to mosquitto on 127.0.0.1:%d, QoS %d\n", broker.Port(), qos);
  std::fflush(stdout);
  if (onlyPipeline) {
    PipelineCost(broker.Port(), qos);
    mosquitto_lib_cleanup();
    return 0;
  }
  // A pause after each phase, for the broker to deliver what it still holds.
  Throughput(broker.Port(), qos, seconds, 0);
  std::optional<Delivered> sustained;
  double fastest = 0;
  for (const double rate : {20000.0, 30000.0, 50000.0}) {
    std::this_thread::sleep_for(1s);
    const Delivered phase = Throughput(broker.Port(), qos, seconds, rate);
    if (phase.Sustained()) sustained = phase;
    fastest = std::max(fastest, phase.arrivedRate);
  }
  if (sustained) {
    std::printf(
        "throughput  sustained: %.0f readings/s arrived, all of them, as offered at %.0f/s\n",
        sustained->arrivedRate, sustained->offeredRate);
  } else {
    std::printf(
        "throughput  sustained: none of the paced rates arrived whole at its pace; the fastest "
        "arrival was %.0f readings/s\n",
        fastest);
  }
  std::this_thread::sleep_for(1s);
  PipelineCost(broker.Port(), qos);
  std::this_thread::sleep_for(1s);
  Latency(broker.Port(), qos, seconds, 200);
  std::this_thread::sleep_for(1s);
  RemoteLatency(broker.Port(), qos, seconds, 200);
  mosquitto_lib_cleanup();
  return 0;
}
