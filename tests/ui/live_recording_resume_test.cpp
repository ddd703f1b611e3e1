// The window recording from meter-sim over the real serial driver and thread, through a silence
// and a hang-up of the meter, driven by mouse clicks.
#include <QTest>
#include <QThread>

#include "acquisition/qt_main_thread_caller.h"
#include "acquisition/serial_port_driver.h"
#include "meter_sim_process.h"
#include "records/datarec.h"
#include "window_fixture.h"

namespace {

const QColor Red(255, 95, 95), Idle(167, 255, 167);

QColor TextColour(const QWidget* w) {
  return w->palette().color(QPalette::WindowText);
}

class LiveRecordingResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureQtApp(); }
  void SetUp() override {
    ResetDeviceHandle();
    ASSERT_FALSE(meter.PortPath().empty());
    driver = std::make_unique<SerialPortDriver>(meter.PortPath());
    window = std::make_unique<TForm1>(
        WindowContext{*driver, clock, caller, LocaleSeparators{}, prompts, spreadsheet, true});
    window->show();
  }
  void TearDown() override {
    window.reset();
    ResetDeviceHandle();
  }

  QPushButton* Button(const char* name) const { return window->findChild<QPushButton*>(name); }
  QLabel* Label(const char* name) const { return window->findChild<QLabel*>(name); }
  void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
  int LiveCount() const { return window->LiveRecord() ? window->LiveRecord()->Count() : -1; }

  // Recording, as the panel and the button must show it.
  void ExpectRecording(bool on) {
    EXPECT_EQ(TextColour(Label("rec")), on ? Red : Idle);
    EXPECT_TRUE(Button("recbutton")->isEnabled());
    EXPECT_EQ(Button("recbutton")->isChecked(), on);
  }
  // Waits until the live record grows past count; true when it did.
  bool Grows(int count) {
    return ServeFor(10000, [&] { return LiveCount() > count + 2; });
  }
  // The meter is away: nothing is recorded, the recording waits in its live record.
  void ExpectWaiting(const char* panelText, tdatarec* live) {
    ASSERT_TRUE(ServeFor(10000, [&] { return Label("ox")->text() == panelText; }));
    EXPECT_EQ(window->LiveRecord(), live);
    const int frozen = LiveCount();
    ServeFor(500, [] { return false; });
    EXPECT_EQ(LiveCount(), frozen);
    EXPECT_EQ(TextColour(Label("rec")), Idle);
    EXPECT_TRUE(Button("recbutton")->isEnabled());
    EXPECT_TRUE(Button("recbutton")->isChecked());
    EXPECT_FALSE(Button("newbutton")->isEnabled());
  }

  MeterSimProcess meter{{"--axes", "3"}};
  SystemClock clock;
  QtMainThreadCaller caller;
  ScriptedPrompts prompts;
  XlsxSpreadsheet spreadsheet{LocaleSeparators{}};
  std::unique_ptr<SerialPortDriver> driver;
  std::unique_ptr<TForm1> window;
};

TEST_F(LiveRecordingResume, RecordingGoesOnAfterASilenceAndAHangUpAndInTheNextLiveRecord) {
  ASSERT_TRUE(ServeFor(10000, [&] { return Button("newbutton")->isEnabled(); }));
  Click("newbutton");
  Click("recbutton");
  tdatarec* live = window->LiveRecord();
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(Grows(0));
  ExpectRecording(true);

  // Falls silent, then answers again: the same live record goes on.
  meter.Command("silent");
  ExpectWaiting("NO RESP. ", live);
  int count = LiveCount();
  meter.Command("talk");
  ASSERT_TRUE(Grows(count));
  EXPECT_EQ(window->LiveRecord(), live);
  ExpectRecording(true);

  // Unplugged and plugged in again.
  meter.Command("hangup 1500");
  ExpectWaiting("OFF LINE ", live);
  count = LiveCount();
  ASSERT_TRUE(Grows(count));
  EXPECT_EQ(window->LiveRecord(), live);
  ExpectRecording(true);
  // Its samples follow each other: the gap is the time away, no sample is out of order.
  for (int i = 1; i < live->Count(); ++i)
    EXPECT_GT(live->Sample(i).DateTime, live->Sample(i - 1).DateTime);

  // New: the recording goes on in the new live record, the old one keeps what it has.
  Click("newbutton");
  tdatarec* next = window->LiveRecord();
  ASSERT_NE(next, live);
  count = live->Count();
  ASSERT_TRUE(Grows(0));
  EXPECT_EQ(live->Count(), count);
  ExpectRecording(true);
  EXPECT_EQ(window->Records().Text(0), " Live");
  EXPECT_EQ(window->Records().Text(1), "Live1");

  // Record off while the meter is away ends the wait: the record is an ordinary one then.
  meter.Command("silent");
  ExpectWaiting("NO RESP. ", next);
  Click("recbutton");
  EXPECT_EQ(window->LiveRecord(), nullptr);
  EXPECT_FALSE(Button("recbutton")->isEnabled());
  EXPECT_FALSE(Button("recbutton")->isChecked());
  count = next->Count();
  meter.Command("talk");
  ASSERT_TRUE(ServeFor(10000, [&] { return Button("newbutton")->isEnabled(); }));
  ServeFor(1000, [] { return false; });
  EXPECT_EQ(next->Count(), count);
  EXPECT_EQ(TextColour(Label("rec")), Idle);
  EXPECT_FALSE(Button("recbutton")->isEnabled());
}

}  // namespace
