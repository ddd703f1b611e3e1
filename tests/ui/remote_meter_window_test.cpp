// The window over a meter watched at a broker: the broker's link and the retained status decide
// what the status panel says, the readings fill it, and the line above the panel counts the
// messages dropped.
#include <QLabel>

#include "acquisition/remote_meter_driver.h"
#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"
#include "ui/remote_meter_label.h"
#include "window_fixture.h"

namespace {

constexpr char Where[] = "mqtt://broker:1883/lab/47113";

class RemoteMeterWindowTest : public WindowTest {
 protected:
  void OpenRemote() {
    caller = std::make_unique<InlineCaller>();
    window = std::make_unique<TForm1>(
        WindowContext{remote, clock, *caller, locale, prompts, *sheet, false, windowSettings},
        nullptr);
  }
  RemoteMeterDriver remote{"47113", Where};
};

TEST_F(RemoteMeterWindowTest, ThePanelSaysWhyTheMeterIsAwayAndThenShowsItsStatusAndReadings) {
  OpenRemote();
  const struct {
    std::function<void()> change;
    std::string hint;
  } away[] = {
      {[] {}, "Connecting to the broker for " + std::string(Where) + "."},
      {[&] { remote.TakeLink(false, "Connection refused"); },
       "Cannot reach the broker for " + std::string(Where) + ": Connection refused."},
      {[&] { remote.TakeLink(true, {}); },
       "No status of " + std::string(Where) + " at the broker yet."},
      {[&] { remote.TakeStatus(R"({"online":false})"); },
       "The meter at " + std::string(Where) + " is offline."},
  };
  for (const auto& step : away) {
    step.change();
    // A pass shows the outcome of the attempt before it.
    Pass(2);
    EXPECT_EQ(Text("ox"), "OFF LINE ");
    EXPECT_EQ(Text("hint").toStdString().substr(0, step.hint.size()), step.hint);
  }

  remote.TakeStatus(R"({"axes":3,"dropped":0,"low_battery":true,"mode":"AC","online":true,)"
                    R"("range":"19.99"})");
  remote.TakeReading(R"({"time":"2026-12-17T10:00:00.000+01:00","x":1.5,"y":0.25,"z":null,)"
                     R"("magnitude":null})");
  Connect();
  EXPECT_EQ(Text("serial"), "47113");
  EXPECT_EQ(Text("range"), "range: 19,99 mT");
  EXPECT_EQ(Text("dc"), "AC");
  EXPECT_EQ(Text("bat"), "LOBAT");
  EXPECT_EQ(Text("ox"), " 1,5 mT ");
  EXPECT_EQ(Text("oy"), " 0,25 mT ");
  EXPECT_EQ(Text("oz"), " ----- mT ");

  // The publisher's end: the meter goes once nothing received is left to read.
  remote.TakeStatus(R"({"axes":3,"dropped":0,"low_battery":true,"mode":"AC","online":false,)"
                    R"("range":"19.99"})");
  for (int i = 0; i < 4 && Text("ox") != "OFF LINE "; ++i) Pass();
  EXPECT_EQ(Text("ox"), "OFF LINE ");
}

TEST_F(RemoteMeterWindowTest, TheLineAboveThePanelCountsTheDroppedMessages) {
  OpenRemote();
  QLabel* line = ShowRemoteMeter(window.get(), remote, Where);
  EXPECT_EQ(line->text().toStdString(), "Watching " + std::string(Where));
  remote.TakeReading(R"({"time":"2026-12-17T10:00:00.000+01:00","x":1})");
  ASSERT_TRUE(ServeFor(2000, [&] { return line->text().contains("dropped"); }));
  EXPECT_EQ(line->text().toStdString(), "Watching " + std::string(Where) + "; 1 message dropped");
  remote.TakeStatus(R"({"axes":2})");
  ASSERT_TRUE(ServeFor(2000, [&] { return line->text().contains("2 messages"); }));
  EXPECT_EQ(line->text().toStdString(), "Watching " + std::string(Where) + "; 2 messages dropped");
  EXPECT_NE(
      line->toolTip().toStdString().find("the latest status: \"online\" is not true or false"),
      std::string::npos)
      << line->toolTip().toStdString();
}

// The line shares its place with the publishing link while the window publishes too: a line each,
// neither over the other, and both lines back to the watched meter's when publishing stops.
TEST_F(RemoteMeterWindowTest, TheLineAndThePublishingLinkShareThePlaceAboveThePanel) {
  OpenRemote();
  window->show();
  QLabel* line = ShowRemoteMeter(window.get(), remote, Where);
  auto* link = Find<QLabel>("publishing");
  const QRect alone = line->geometry();
  EXPECT_GE(alone.height(), 2 * line->fontMetrics().height());

  std::string error;
  PublishOptions options;
  options.url = *ParseBrokerUrl("mqtt://127.0.0.1:9/lab", error);
  PublishChoice choice;
  choice.url = options.url.Text();
  window->PublishTo(Publisher::Create(options, error), choice, 0);
  ASSERT_TRUE(link->isVisible()) << error;
  EXPECT_FALSE(line->geometry().intersects(link->geometry()));
  for (const QLabel* label : {line, link}) {
    EXPECT_TRUE(alone.contains(label->geometry()));
    EXPECT_GE(label->height(), label->fontMetrics().height());
  }

  window->PublishTo(nullptr, {}, 0);
  EXPECT_FALSE(link->isVisible());
  EXPECT_EQ(line->geometry(), alone);
}

}  // namespace
