// The window publishing to a real broker: the link beside the meter's status, down while the
// broker is, up once it is, and the recorded samples on the reading topic.
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>

#include "broker.h"
#include "mqtt/publisher.h"
#include "window_fixture.h"

namespace {

class WindowPublishingTest : public WindowTest {
 protected:
  std::string LinkText() const { return Text("publishing").toStdString(); }
  bool LinkSays(const std::string& text, int ms) {
    return ServeFor(ms, [&] { return LinkText() == text; });
  }
};

TEST_F(WindowPublishingTest, ShowsTheBrokerLinkAndPublishesWhatItRecords) {
  QTemporaryDir brokerDir;
  Broker broker(brokerDir.path());
  std::string error;
  PublishOptions options;
  options.url =
      *ParseBrokerUrl("mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab", error);
  auto publisher = Publisher::Create(options, error);
  ASSERT_TRUE(publisher) << error;
  Open(3);
  const std::string url = options.url.Text();
  window->PublishTo(std::move(publisher), url, 0);
  EXPECT_EQ(LinkText(), "Publishing to " + url + " once the meter answers");

  Connect();
  EXPECT_TRUE(LinkSays("Not publishing to " + url + ": Connection refused; readings wait", 5000))
      << LinkText();
  ASSERT_TRUE(broker.Start()) << broker.Log();
  EXPECT_TRUE(LinkSays("Publishing to " + url, 8000)) << LinkText();
  // The topic names the meter by the serial number the panel shows: 0815 and the probe's kind.
  ASSERT_EQ(Text("serial"), "08153");
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":true,"range":"199,9"})");

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/08153/reading"));
  New()->click();
  Button("recbutton")->click();
  Pass(4);
  EXPECT_TRUE(watcher.WaitFor("lab/08153/reading {", 5000));

  // The meter unplugged: the status says offline and keeps what was known of it.
  Unplug(true);
  Pass(3);
  ServeFor(1000, [] { return false; });
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":false,"range":"199,9"})");
}

}  // namespace
