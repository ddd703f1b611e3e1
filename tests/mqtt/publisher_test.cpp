// The publisher's queue against a real broker: what waits while the broker is down, what the
// bound lets go, and what goes out, in which order, when the publisher ends.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "broker.h"
#include "mqtt/publisher.h"

namespace {

std::unique_ptr<Publisher> Create(const Broker& broker, int qos, std::size_t capacity) {
  std::string error;
  PublishOptions options;
  options.url =
      *ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab", error);
  options.qos = qos;
  options.queueCapacity = capacity;
  auto publisher = Publisher::Create(options, error);
  EXPECT_TRUE(publisher) << error;
  return publisher;
}

// Reading number i: its x value is i.
TSample Reading(int i) {
  return TSample{46373.5 + i / 86400.0, {i * 1.0, 0, 0}};
}

const MeterStatus Online{true, 1, "auto", false, false, 0};

std::string Status(bool online, long long dropped) {
  return "lab/m1/status {\"axes\":1,\"dropped\":" + std::to_string(dropped) +
         ",\"low_battery\":false,\"mode\":\"DC\",\"online\":" + (online ? "true" : "false") +
         ",\"range\":\"auto\"}";
}

// The lines of a watcher with readings shortened to "reading X", X their x value.
std::vector<std::string> Messages(Subscriber& watcher) {
  std::vector<std::string> messages;
  for (const std::string& line : watcher.Lines()) {
    if (line.starts_with("lab/m1/reading ")) {
      const std::size_t x = line.find("\"x\":");
      messages.push_back("reading " + line.substr(x + 4, line.find('}', x) - x - 4));
    } else {
      messages.push_back(line);
    }
  }
  return messages;
}

std::vector<std::string> Readings(int from, int to) {
  std::vector<std::string> readings;
  for (int i = from; i <= to; ++i) readings.push_back("reading " + std::to_string(i));
  return readings;
}

// The messages up to the first copy of last: a watcher resuming its session gets the last status
// once for the session and again, as the retained one, for its new subscription, but maybe later.
std::vector<std::string> UpTo(std::vector<std::string> messages, const std::string& last) {
  const auto found = std::find(messages.begin(), messages.end(), last);
  if (found != messages.end()) messages.erase(found + 1, messages.end());
  return messages;
}

bool WaitForLink(const Publisher& publisher, bool up, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (publisher.Link().up != up && waited.elapsed() < timeoutMs) QThread::msleep(20);
  return publisher.Link().up == up;
}

// A broker, a QoS 1 watcher of a topic filter and a publisher of meter m1 whose link is up.
struct LinkedPublisher {
  void Open(const QString& filter, int qos) {
    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(watcher.Start(broker.Port(), filter, {"-q", "1"}));
    publisher = Create(broker, qos, PublishQueueReadings);
    ASSERT_TRUE(publisher);
    publisher->SetMeter("m1", Online);
    ASSERT_TRUE(WaitForLink(*publisher, true, 10000)) << publisher->Link().reason;
  }

  QTemporaryDir dir;
  Broker broker{dir.path()};
  Subscriber watcher;
  std::unique_ptr<Publisher> publisher;
};

TEST(PublisherTest, AFullQueueDropsTheOldestAndTheStatusCountsThem) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  ASSERT_TRUE(OpenKeptSession(broker.Port(), "lab/#", "watcher"));
  broker.Stop();

  auto publisher = Create(broker, 1, 5);
  ASSERT_TRUE(publisher);
  publisher->SetMeter("m1", Online);
  for (int i = 1; i <= 12; ++i) publisher->Enqueue(Reading(i));
  EXPECT_EQ(publisher->Dropped(), 7);
  QElapsedTimer waited;
  waited.start();
  while (!publisher->Link().reason.starts_with("Connection refused") && waited.elapsed() < 5000) {
    QThread::msleep(20);
  }
  EXPECT_FALSE(publisher->Link().up);
  EXPECT_EQ(publisher->Link().reason, "Connection refused");
  {
    // Ending while the broker is down costs no more than the one more try it gets.
    auto ended = Create(broker, 1, 5);
    ASSERT_TRUE(ended);
    ended->SetMeter("m2", Online);
    ended->Enqueue(Reading(1));
    const auto ending = std::chrono::steady_clock::now();
    ended.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::milliseconds(500));
  }

  ASSERT_TRUE(broker.Start()) << broker.Log();
  ASSERT_TRUE(WaitForLink(*publisher, true, 15000)) << publisher->Link().reason;
  publisher.reset();

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#", KeptSession("watcher")));
  EXPECT_TRUE(watcher.WaitFor(Status(false, 7), 5000));
  std::vector<std::string> expected{Status(true, 7)};
  for (const std::string& reading : Readings(8, 12)) expected.push_back(reading);
  expected.push_back(Status(false, 7));
  EXPECT_EQ(UpTo(Messages(watcher), Status(false, 7)), expected);
}

TEST(PublisherTest, ABrokerGoneMidwayGetsTheNewestReadingsTheBoundKeptAndTheCountOfTheRest) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  ASSERT_TRUE(OpenKeptSession(broker.Port(), "lab/#", "watcher"));
  auto publisher = Create(broker, 1, 5);
  ASSERT_TRUE(publisher);
  publisher->SetMeter("m1", Online);
  ASSERT_TRUE(WaitForLink(*publisher, true, 10000)) << publisher->Link().reason;
  {
    // Delivered before the broker goes: acknowledged too once a live watcher has them.
    Subscriber live;
    ASSERT_TRUE(live.Start(broker.Port(), "lab/m1/reading"));
    for (int i = 1; i <= 3; ++i) publisher->Enqueue(Reading(i));
    ASSERT_TRUE(live.WaitFor("\"x\":3}", 5000));
  }
  QThread::msleep(200);
  broker.Stop();
  ASSERT_TRUE(WaitForLink(*publisher, false, 5000));

  // Twelve more while it is away: a queue of five keeps the newest five.
  for (int i = 4; i <= 15; ++i) publisher->Enqueue(Reading(i));
  EXPECT_EQ(publisher->Dropped(), 7);
  // Back, and the publisher ends at once, before its back-off would have tried again.
  ASSERT_TRUE(broker.Start()) << broker.Log();
  publisher.reset();

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#", KeptSession("watcher")));
  EXPECT_TRUE(watcher.WaitFor(Status(false, 7), 5000));
  // The broker's stop sent the last will.
  std::vector<std::string> expected{Status(true, 0)};
  for (const std::string& reading : Readings(1, 3)) expected.push_back(reading);
  expected.push_back("lab/m1/status {\"online\":false}");
  for (const std::string& reading : Readings(11, 15)) expected.push_back(reading);
  expected.push_back(Status(false, 7));
  EXPECT_EQ(UpTo(Messages(watcher), Status(false, 7)), expected);
}

TEST(PublisherTest, ReadingsInFlightWhenTheBrokerCrashesAreSentAgainAndTheRestFollow) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  // The watcher's session is saved by a clean stop, so that the crash later does not lose it.
  ASSERT_TRUE(broker.Start()) << broker.Log();
  ASSERT_TRUE(OpenKeptSession(broker.Port(), "lab/#", "watcher"));
  broker.Stop();
  ASSERT_TRUE(broker.Start()) << broker.Log();
  auto publisher = Create(broker, 1, PublishQueueReadings);
  ASSERT_TRUE(publisher);
  publisher->SetMeter("m1", Online);
  ASSERT_TRUE(WaitForLink(*publisher, true, 10000)) << publisher->Link().reason;
  // More readings than may wait for an acknowledgement at once go to a broker that takes none,
  // and it dies with them.
  broker.Pause(true);
  for (int i = 1; i <= 300; ++i) publisher->Enqueue(Reading(i));
  QThread::msleep(300);
  broker.Crash();
  ASSERT_TRUE(WaitForLink(*publisher, false, 5000));
  ASSERT_TRUE(broker.Start()) << broker.Log();
  ASSERT_TRUE(WaitForLink(*publisher, true, 10000)) << publisher->Link().reason;
  publisher.reset();

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#", KeptSession("watcher")));
  ASSERT_TRUE(watcher.WaitFor(Status(false, 0), 10000));
  const std::vector<std::string> messages = UpTo(Messages(watcher), Status(false, 0));
  std::vector<std::string> readings;
  for (const std::string& message : messages) {
    if (message.starts_with("reading ")) readings.push_back(message);
  }
  EXPECT_EQ(readings, Readings(1, 300));
  EXPECT_EQ(messages.back(), Status(false, 0));
}

TEST(PublisherTest, ReadingsHandedOverOneByOneGoOutEachWhileTheNextIsNotYetThere) {
  // The sender has nothing to do between them and sleeps: each reading alone must wake it.
  for (const int qos : {0, 1}) {
    SCOPED_TRACE(qos);
    LinkedPublisher linked;
    ASSERT_NO_FATAL_FAILURE(linked.Open("lab/m1/reading", qos));
    for (int i = 1; i <= 5; ++i) {
      linked.publisher->Enqueue(Reading(i));
      ASSERT_TRUE(linked.watcher.WaitFor("\"x\":" + std::to_string(i) + "}", 3000)) << i;
      QThread::msleep(50);
    }
    EXPECT_EQ(Messages(linked.watcher), Readings(1, 5));
  }
}

TEST(PublisherTest, ReadingsBeyondTheUnacknowledgedWindowFollowOnceTheBrokerAnswersAgain) {
  LinkedPublisher linked;
  ASSERT_NO_FATAL_FAILURE(linked.Open("lab/m1/reading", 1));
  // The broker acknowledges nothing for a while: the first hundred go out and wait for their
  // acknowledgements, the others wait in the queue for room. Nothing more is handed over.
  linked.broker.Pause(true);
  for (int i = 1; i <= 350; ++i) linked.publisher->Enqueue(Reading(i));
  QThread::msleep(300);
  linked.broker.Pause(false);
  EXPECT_TRUE(linked.watcher.WaitFor("\"x\":350}", 10000));
  EXPECT_EQ(Messages(linked.watcher), Readings(1, 350));
  EXPECT_TRUE(linked.publisher->Link().up);
  EXPECT_EQ(linked.publisher->Dropped(), 0);
}

TEST(PublisherTest, AtTheEndTheQueuedReadingsGoOutBeforeTheLastStatus) {
  for (const int qos : {0, 1}) {
    SCOPED_TRACE(qos);
    LinkedPublisher linked;
    ASSERT_NO_FATAL_FAILURE(linked.Open("lab/#", qos));
    // The link is up before the sender has sent the first status; a stop that comes first skips
    // it, since the last status replaces it anyway.
    ASSERT_TRUE(linked.watcher.WaitFor(Status(true, 0), 5000));
    for (int i = 1; i <= 500; ++i) linked.publisher->Enqueue(Reading(i));
    linked.publisher.reset();

    EXPECT_TRUE(linked.watcher.WaitFor(Status(false, 0), 5000));
    std::vector<std::string> expected{Status(true, 0)};
    for (const std::string& reading : Readings(1, 500)) expected.push_back(reading);
    expected.push_back(Status(false, 0));
    EXPECT_EQ(Messages(linked.watcher), expected);
  }
}

TEST(PublisherTest, AtTheEndABrokerThatTakesTooLongCostsAShortWaitAndTheLastStatusCountsTheRest) {
  LinkedPublisher linked;
  ASSERT_NO_FATAL_FAILURE(linked.Open("lab/#", 1));
  ASSERT_TRUE(linked.watcher.WaitFor(Status(true, 0), 5000));
  // The link stays up, but the broker answers nothing for a while: no acknowledgement comes.
  linked.broker.Pause(true);
  const int sent = 500;
  for (int i = 1; i <= sent; ++i) linked.publisher->Enqueue(Reading(i));
  const auto ending = std::chrono::steady_clock::now();
  std::thread end([&] { linked.publisher.reset(); });
  // Back after the readings' two seconds, while the linked.publisher still waits for their
  // acknowledgements before it disconnects.
  std::this_thread::sleep_until(ending + std::chrono::milliseconds(2400));
  linked.broker.Pause(false);
  end.join();
  EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(5));

  // What went out before the end arrives in order, then the last status counting the others.
  ASSERT_TRUE(linked.watcher.WaitFor("\"online\":false", 5000));
  const std::vector<std::string> messages = Messages(linked.watcher);
  ASSERT_GE(messages.size(), 3u);
  const int arrived = static_cast<int>(messages.size()) - 2;
  EXPECT_GT(arrived, 0);
  EXPECT_LT(arrived, sent);
  std::vector<std::string> expected{Status(true, 0)};
  for (const std::string& reading : Readings(1, arrived)) expected.push_back(reading);
  expected.push_back(Status(false, sent - arrived));
  EXPECT_EQ(messages, expected);
}

}  // namespace
