// The client that watches a meter at a broker, against a real broker with a password file and a
// TLS listener: it gets in with what a publisher needs, and says why not in the same words.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "broker.h"
#include "mqtt/subscriber.h"

namespace {

// The first change of a subscriber's link: up, or down with its reason.
class FirstLink {
 public:
  ReadingSubscriber::Handlers Handlers() {
    ReadingSubscriber::Handlers handlers;
    handlers.reading = [](const QByteArray&) {};
    handlers.status = [](const QByteArray&) {};
    handlers.link = [this](bool up, const std::string& reason) {
      std::lock_guard guard(lock_);
      if (!said_) said_ = up ? "up" : reason;
      changed_.notify_all();
    };
    return handlers;
  }
  std::string Wait() {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return said_.has_value(); });
    return said_.value_or("nothing within 10 s");
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<std::string> said_;
};

TEST(SubscriberTest, ItGetsInWithTheRightPasswordAndCaAndSaysWhyNotOtherwise) {
  QTemporaryDir dir;
  const QString d = dir.path();
  ASSERT_TRUE(MakeTlsFiles(d));
  const QString passwords = d + "/passwords";
  QProcess make;
  make.start(MOSQUITTO_PASSWD_BINARY, {"-c", "-b", passwords, "ops", "right horse"});
  ASSERT_TRUE(make.waitForFinished(10000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  const int tlsPort = FreePort();
  Broker broker(d, "password_file " + passwords.toStdString() + "\n" + TlsListener(d, tlsPort));
  ASSERT_TRUE(broker.Start()) << broker.Log();

  const std::string notAuthorised =
      "the broker refused the connection: Connection Refused: not authorised.";
  const std::string unverified =
      "TLS: OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed";
  struct Case {
    std::string url;
    const char* password;
    const char* ca;
    std::string said;
  };
  const std::string plain = "mqtt://ops@127.0.0.1:" + std::to_string(broker.Port()) + "/lab";
  const std::string tls = "ops@localhost:" + std::to_string(tlsPort) + "/lab";
  const Case cases[] = {
      {plain, "right horse", "", "up"},
      {plain, "wrong horse", "", notAuthorised},
      {"mqtts://" + tls, "right horse", "ca.crt", "up"},
      {"mqtts://" + tls, "wrong horse", "ca.crt", notAuthorised},
      {"mqtts://" + tls, "right horse", "other-ca.crt", unverified},
      {"mqtts://ops@127.0.0.1:" + std::to_string(tlsPort) + "/lab", "right horse", "ca.crt",
       unverified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.password + " " + c.ca);
    std::string error;
    PublishOptions options;
    const std::optional<BrokerUrl> url = ParseBrokerUrl(c.url, error);
    ASSERT_TRUE(url) << error;
    options.url = *url;
    options.password = c.password;
    if (*c.ca != 0) options.caFile = (d + "/" + c.ca).toStdString();
    FirstLink link;
    const auto subscriber = ReadingSubscriber::Start(options, "m1", link.Handlers(), error);
    ASSERT_TRUE(subscriber) << error;
    EXPECT_EQ(link.Wait(), c.said);
  }
}

}  // namespace
