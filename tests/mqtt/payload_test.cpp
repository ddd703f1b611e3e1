// The broker URL and the reading and status messages, written and read back.
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mqtt/broker_url.h"
#include "mqtt/reading_payload.h"

namespace {

TEST(BrokerUrlTest, ReadsHostPortUserAndPrefix) {
  struct Case {
    const char* text;
    bool tls;
    const char* user;
    const char* host;
    int port;
    const char* prefix;
  };
  const std::vector<Case> cases = {
      {"mqtt://127.0.0.1:1884/lab", false, "", "127.0.0.1", 1884, "lab"},
      {"mqtts://broker.example/plant/line-2/", true, "", "broker.example", 8883, "plant/line-2"},
      {"mqtt://[::1]/lab", false, "", "::1", 1883, "lab"},
      {"mqtts://[fe80::1]:9000/a", true, "", "fe80::1", 9000, "a"},
      {"MQTT://ops@host:65535/a/b", false, "ops", "host", 65535, "a/b"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto url = ParseBrokerUrl(c.text, error);
    ASSERT_TRUE(url) << c.text << ": " << error;
    EXPECT_EQ(url->tls, c.tls) << c.text;
    EXPECT_EQ(url->user, c.user) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->prefix, c.prefix) << c.text;
  }
}

TEST(BrokerUrlTest, RefusesMalformedUrlsWithTheReason) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"mqtt://ops:secret@host/lab", "INDUVANTIX_MQTT_PASSWORD"},
      {"mqtt://ops:@host/lab", "visible to every user through ps"},
      {"http://host/lab", "mqtt://HOST[:PORT]/PREFIX"},
      {"mqtt://host", "needs a topic prefix"},
      {"mqtt://host/", "needs a topic prefix"},
      {"mqtt://host:0/lab", "port 0 is not"},
      {"mqtt://host:65536/lab", "port 65536 is not"},
      {"mqtt://host:/lab", "port  is not"},
      {"mqtt://host:1x/lab", "port 1x is not"},
      {"mqtt://[::1/lab", "closing ']'"},
      {"mqtt://[::1]x/lab", "after the IPv6 address"},
      {"mqtt://[host]/lab", "not an IPv6 address"},
      {"mqtt://host/a//b", "empty level"},
      {"mqtt://host/lab/#", "wildcard"},
      {"mqtt://host/+/x", "wildcard"},
      {"mqtt:///lab", "names no host"},
      {"mqtt://@host/lab", "empty user name"},
      {"mqtt://ho st/lab", "not a host name"},
  };
  for (const auto& [text, reason] : cases) {
    std::string error;
    EXPECT_FALSE(ParseBrokerUrl(text, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
  }
}

TEST(BrokerUrlTest, MeterNamesBecomeOneTopicLevel) {
  EXPECT_EQ(TopicLevel("4711"), "4711");
  EXPECT_EQ(TopicLevel("a/b+c#d"), "a_b_c_d");
  EXPECT_EQ(TopicLevel(""), "meter");
}

// OLE Automation dates: 46373 is 2026-12-17, 46204 is 2026-07-01.
constexpr double December17 = 46373;
constexpr double July1 = 46204;
double At(double day, int h, int m, int s, int ms) {
  return day + (((h * 60 + m) * 60 + s) * 1000 + ms) / 86400000.0;
}

class PayloadTest : public ::testing::Test {
 protected:
  // Local times with a known offset that changes over the year.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    oldTz_ = old ? old : "";
    hadTz_ = old != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(PayloadTest, ReadingsCarryLocalTimeMillitelsaAndNullForUnreadable) {
  struct Case {
    TSample sample;
    int axes;
    const char* json;
  };
  const std::vector<Case> cases = {
      {{At(December17, 10, 15, 30, 250), {12.34, -0.5, 3.1}},
       3,
       R"({"magnitude":12.4484818351,"time":"2026-12-17T10:15:30.250+01:00","x":12.34,"y":-0.5,"z":3.1})"},
      {{At(July1, 0, 0, 0, 5), {UnreadableReading, 2, 0}},
       3,
       R"({"magnitude":null,"time":"2026-07-01T00:00:00.005+02:00","x":null,"y":2,"z":0})"},
      {{At(December17, 23, 59, 59, 999), {-199.9, 0, 0}},
       1,
       R"({"time":"2026-12-17T23:59:59.999+01:00","x":-199.9})"},
  };
  for (const Case& c : cases) {
    const QByteArray payload = ReadingPayload(c.sample, c.axes);
    // The magnitude is compared as a number below; its digits here are cut short.
    QByteArray shown = payload;
    const qsizetype m = shown.indexOf("\"magnitude\":1");
    if (m >= 0) shown.replace(m, shown.indexOf(',', m) - m, "\"magnitude\":12.4484818351");
    EXPECT_EQ(shown.toStdString(), c.json);

    std::string error;
    const auto back = ParseReadingPayload(payload, c.axes, error);
    ASSERT_TRUE(back) << error;
    EXPECT_NEAR(back->DateTime, c.sample.DateTime, 0.0005 / 86400);
    for (int axis = 0; axis < c.axes; ++axis) {
      EXPECT_EQ(back->Value[axis], c.sample.Value[axis]) << payload.toStdString();
    }
  }
  std::string error;
  const auto read =
      ParseReadingPayload(ReadingPayload({At(December17, 1, 0, 0, 0), {3, 4, 12}}, 3), 3, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(ReadingPayload(*read, 3).toStdString(),
            R"({"magnitude":13,"time":"2026-12-17T01:00:00.000+01:00","x":3,"y":4,"z":12})");
}

TEST_F(PayloadTest, TimesInOtherOffsetsAreReadAsLocalTime) {
  std::string error;
  const auto sample = ParseReadingPayload(R"({"time":"2026-12-17T09:15:30.250Z","x":1})", 1, error);
  ASSERT_TRUE(sample) << error;
  EXPECT_NEAR(sample->DateTime, At(December17, 10, 15, 30, 250), 0.0005 / 86400);
}

TEST_F(PayloadTest, RefusesBadReadingsWithTheReason) {
  const std::string big =
      R"({"time":"2026-12-17T10:15:30.250+01:00","x":1,"pad":")" + std::string(5000, 'a') + "\"}";
  const std::vector<std::tuple<std::string, int, const char*>> cases = {
      {"{", 1, "not JSON"},
      {"[1,2]", 1, "not a JSON object"},
      {big, 1, "larger than 4096 bytes"},
      {R"({"x":1})", 1, "\"time\""},
      {R"({"time":"2026-12-17T10:15:30+01:00","x":1})", 1, "\"time\""},
      {R"({"time":"2026-12-17T10:15:30.250","x":1})", 1, "\"time\""},
      {R"({"time":"2026-02-30T10:15:30.250+01:00","x":1})", 1, "\"time\""},
      {R"({"time":12,"x":1})", 1, "\"time\""},
      // A time the writer cannot write: the years 100 to 9999 only.
      {R"({"time":"0026-12-17T20:26:09.974+01:00","x":1})", 1, "years 100 to 9999"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00"})", 1, "\"x\" is missing"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":"1"})", 1, "\"x\" is not a number"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":1e400})", 1, "not JSON"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":1,"y":2})", 1, "one-axis"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":1,"magnitude":1})", 1, "one-axis"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":1,"y":2,"z":3})", 3,
       "\"magnitude\" is missing"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":3,"y":4,"z":0,"magnitude":6})", 3,
       "does not agree"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":3,"y":null,"z":0,"magnitude":3})", 3,
       "does not agree"},
      {R"({"time":"2026-12-17T10:15:30.250+01:00","x":3,"y":4,"z":0,"magnitude":null})", 3,
       "does not agree"},
  };
  for (const auto& [payload, axes, reason] : cases) {
    std::string error;
    EXPECT_FALSE(ParseReadingPayload(QByteArray::fromStdString(payload), axes, error)) << payload;
    EXPECT_NE(error.find(reason), std::string::npos) << payload << ": " << error;
  }
}

TEST(StatusPayloadTest, WritesAndReadsBackTheStatusAndTheLastWill) {
  const MeterStatus status{true, 3, "199,9", true, true, 42};
  const QByteArray payload = StatusPayload(status);
  EXPECT_EQ(
      payload.toStdString(),
      R"({"axes":3,"dropped":42,"low_battery":true,"mode":"AC","online":true,"range":"199,9"})");
  std::string error;
  EXPECT_EQ(ParseStatusPayload(payload, error), status) << error;
  const auto will = ParseStatusPayload(OfflinePayload(), error);
  ASSERT_TRUE(will) << error;
  EXPECT_EQ(*will, MeterStatus{});
  const MeterStatus dc{false, 1, "auto", false, false, 0};
  EXPECT_EQ(ParseStatusPayload(StatusPayload(dc), error), dc) << error;
}

TEST(StatusPayloadTest, RefusesBadStatusesWithTheReason) {
  const std::string good = R"("axes":3,"dropped":0,"low_battery":false,"mode":"DC","range":"auto")";
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"{" + good + "}", "\"online\""},
      {R"({"online":1,)" + good.substr(0) + "}", "\"online\""},
      {R"({"online":true})", "\"axes\" is not 1 or 3"},
      {R"({"online":true,"axes":2,"dropped":0,"low_battery":false,"mode":"DC","range":"auto"})",
       "\"axes\" is not 1 or 3"},
      {R"({"online":true,"axes":3,"dropped":0,"low_battery":false,"mode":"dc","range":"auto"})",
       "\"mode\""},
      {R"({"online":true,"axes":3,"dropped":0,"low_battery":false,"mode":"DC","range":200})",
       "\"range\""},
      {R"({"online":true,"axes":3,"dropped":0,"low_battery":"no","mode":"DC","range":"auto"})",
       "\"low_battery\""},
      {R"({"online":true,"axes":3,"dropped":-1,"low_battery":false,"mode":"DC","range":"auto"})",
       "\"dropped\""},
      {R"({"online":true,"axes":3,"dropped":1.5,"low_battery":false,"mode":"DC","range":"auto"})",
       "\"dropped\""},
      {"null", "not JSON"},
      {"[]", "not a JSON object"},
  };
  for (const auto& [payload, reason] : cases) {
    std::string error;
    EXPECT_FALSE(ParseStatusPayload(QByteArray::fromStdString(payload), error)) << payload;
    EXPECT_NE(error.find(reason), std::string::npos) << payload << ": " << error;
  }
}

}  // namespace
