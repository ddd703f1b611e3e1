// The publisher's queue against a real broker: what waits while the broker is down, and what the
// bound lets go.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <string>
#include <vector>

#include "broker.h"
#include "mqtt/publisher.h"

namespace {

TEST(PublisherTest, AFullQueueDropsTheOldestAndTheStatusCountsThem) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  // A watcher's session that the broker keeps while it is down, so that it misses nothing.
  ASSERT_TRUE(broker.Start()) << broker.Log();
  {
    Subscriber session;
    ASSERT_TRUE(session.Start(broker.Port(), "lab/#", {"-c", "-i", "watcher", "-q", "1"}));
  }
  broker.Stop();

  std::string error;
  PublishOptions options;
  options.url =
      *ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab", error);
  options.qos = 1;
  options.queueCapacity = 5;
  auto publisher = Publisher::Create(options, error);
  ASSERT_TRUE(publisher) << error;
  publisher->SetMeter("m1", MeterStatus{true, 1, "auto", false, false, 0});
  for (int i = 1; i <= 12; ++i) publisher->Enqueue(TSample{46373.5 + i / 86400.0, {i * 1.0, 0, 0}});
  EXPECT_EQ(publisher->Dropped(), 7);
  QElapsedTimer waited;
  waited.start();
  while (!publisher->Link().reason.starts_with("Connection refused") && waited.elapsed() < 5000) {
    QThread::msleep(20);
  }
  EXPECT_FALSE(publisher->Link().up);
  EXPECT_EQ(publisher->Link().reason, "Connection refused");

  ASSERT_TRUE(broker.Start()) << broker.Log();
  while (!publisher->Link().up && waited.elapsed() < 15000) QThread::msleep(20);
  ASSERT_TRUE(publisher->Link().up) << publisher->Link().reason;
  publisher.reset();

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#", {"-c", "-i", "watcher", "-q", "1"}));
  const std::string offline =
      R"(lab/m1/status {"axes":1,"dropped":7,"low_battery":false,"mode":"DC","online":false,"range":"auto"})";
  EXPECT_TRUE(watcher.WaitFor(offline, 5000));
  std::vector<std::string> readings;
  for (const std::string& line : watcher.Lines()) {
    if (line.starts_with("lab/m1/reading ")) {
      const std::size_t x = line.find("\"x\":");
      readings.push_back(line.substr(x + 4, line.find('}', x) - x - 4));
    }
  }
  EXPECT_EQ(readings, (std::vector<std::string>{"8", "9", "10", "11", "12"}));
  const std::vector<std::string> lines = watcher.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.front(),
      R"(lab/m1/status {"axes":1,"dropped":7,"low_battery":false,"mode":"DC","online":true,"range":"auto"})");
}

}  // namespace
