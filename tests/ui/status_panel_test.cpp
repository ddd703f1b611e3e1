/*
 * Drives the window through meter states (unplugged, connected, silent, swapped for another probe)
 * and checks the panel's texts, colours and width, the buttons and the live record. In the window
 * tests the state is changed on the fixture or its driver, and passes then carry it to the window,
 * so expectations hold only after enough of them. The last test builds the whole window program on
 * a port path instead and waits for its hint to change by itself.
 */
#include <QDir>
#include <QStackedWidget>
#include <QTest>

#include "app/command_line.h"
#include "app/window_main.h"

#include "records/datarec.h"
#include "support/own_state_folder.h"
#include "window_fixture.h"

namespace {

// Both rectangles are centred on x = 340.5 (232 + 217 / 2 and 8 + 665 / 2), so the panel grows
// equally to both sides. Narrow serves one axis, offline and no response; wide serves three axes
// and a channel count still at 0.
const QRect kNarrow(232, 8, 217, 73);
const QRect kWide(8, 8, 665, 73);

// The tests tell the state of "rec" by this colour alone: (255, 95, 95) while samples are being
// recorded, (167, 255, 167) otherwise.
QColor TextColour(const QWidget* w) {
  return w->palette().color(QPalette::WindowText);
}

TEST_F(WindowTest, StartsOfflineWithEverythingDisabled) {
  Open(3, false);
  EXPECT_EQ(window->windowTitle(), "Induvantix 2000 USB  v. 3.03");
  EXPECT_EQ(Text("serial"), "");
  EXPECT_EQ(Text("ox"), "OFF LINE ");
  EXPECT_EQ(Text("range"), "range:");
  EXPECT_EQ(Text("dc"), "DC");
  EXPECT_EQ(Text("bat"), "");
  EXPECT_EQ(TextColour(Find("rec")), QColor(167, 255, 167));
  EXPECT_EQ(Find("Panel1")->geometry(), kNarrow);
  for (const char* name : {"newbutton", "recbutton", "clrbutton", "savebutton", "removebutton"}) {
    EXPECT_FALSE(Button(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(Button("BitBtn10")->isEnabled());
  EXPECT_EQ(List()->currentIndex(), -1);
  EXPECT_EQ(window->SelectedIndex(), -1);

  // Passes without a meter keep the panel offline.
  Pass(3);
  EXPECT_EQ(Text("ox"), "OFF LINE ");
  EXPECT_FALSE(New()->isEnabled());
}

TEST_F(WindowTest, PanelWidthFollowsTheProbe) {
  const struct {
    int axes;
    QRect panel;
  } cases[] = {{1, kNarrow}, {3, kWide}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axes);
    Open(c.axes);
    Connect();
    EXPECT_EQ(Find("Panel1")->geometry(), c.panel);
    EXPECT_TRUE(Text("serial").startsWith("0815")) << Text("serial").toStdString();
    EXPECT_TRUE(Text("range").startsWith("range: "));
    EXPECT_TRUE(Text("ox").endsWith("mT "));
    // A connected meter is not enough for Record: New has not been clicked, so there is no live
    // record to fill.
    EXPECT_FALSE(Button("recbutton")->isEnabled());
    if (c.axes == 1)
      EXPECT_EQ(Text("oy"), "+12,279mT");  // never written for one axis
    else
      EXPECT_TRUE(Text("oy").endsWith("mT ")) << Text("oy").toStdString();
  }
}

// An AC meter with a low battery on its 199.9 mT range: the panel says so, both when the status
// refresh shows the connection and when a reading is shown, and New scales from 0 upwards.
TEST_F(WindowTest, AcModeLowBatteryAndRangeReachThePanelAndTheNewRecord) {
  ac = true;
  lowBattery = true;
  Open(3);
  Connect();
  EXPECT_EQ(Text("dc"), "AC");
  EXPECT_EQ(Text("bat"), "LOBAT");
  EXPECT_EQ(Text("range"), "range: 199,9 mT");
  Pass(2);
  EXPECT_EQ(Text("dc"), "AC");
  EXPECT_EQ(Text("bat"), "LOBAT");
  New()->click();
  ASSERT_NE(window->LiveRecord(), nullptr);
  EXPECT_EQ(window->LiveRecord()->ScaleMode(), 5);
  EXPECT_EQ(window->LiveRecord()->YMin(), 0);
  EXPECT_EQ(window->LiveRecord()->YMax(), 200);
}

TEST_F(WindowTest, ASilentMeterShowsNotResponding) {
  Open(3);
  // The current faults are read, changed and written back, so only Silent differs from what the
  // driver had.
  auto faults = driver->GetFaults();
  faults.Silent = true;
  driver->SetFaults(faults);
  Pass(2);
  ASSERT_TRUE(window->Acquisition()->IsNotResponding());
  EXPECT_EQ(Text("ox"), "NO RESP. ");
  EXPECT_FALSE(New()->isEnabled());
  // A silent meter leaves the panel narrow and New disabled, just as an unplugged one does; the
  // text in "ox" tells the two apart.
  EXPECT_EQ(Find("Panel1")->geometry(), kNarrow);
}

// The meter has one axis, yet the panel is wide: until the channel count is known it is 0, which
// does not select the narrow layout.
TEST_F(WindowTest, OnlineBeforeTheProbeIsKnownIsWideAndKeepsTheOfflineText) {
  Open(1);
  Pass();  // connects; the probe kind is not known yet
  ASSERT_FALSE(window->Acquisition()->IsOffline());
  ASSERT_EQ(window->Acquisition()->GetChannelCount(), 0);
  // Refreshed directly rather than by another pass, which could already settle the channel count
  // that has to be 0 here.
  window->UpdateStatus();
  EXPECT_EQ(Find("Panel1")->geometry(), kWide);
  EXPECT_EQ(Text("ox"), "OFF LINE ");
  EXPECT_TRUE(New()->isEnabled());
}

// The recording outlives the unplug: the same record stays live with its 3 samples, and recording
// goes on into it after the reconnect without another click.
TEST_F(WindowTest, UnplugWhileRecordingKeepsTheLiveRecordWaitingForTheMeter) {
  Open(3);
  Connect();
  New()->click();
  Button("recbutton")->click();
  ASSERT_TRUE(window->Acquisition()->IsRecording());
  Pass(3);
  tdatarec* live = window->LiveRecord();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->Count(), 3);
  EXPECT_EQ(TextColour(Find("rec")), QColor(255, 95, 95));

  Unplug(true);
  Pass(2);
  EXPECT_EQ(window->LiveRecord(), live);
  EXPECT_EQ(Text("ox"), "OFF LINE ");
  EXPECT_EQ(Find("Panel1")->geometry(), kNarrow);
  // Nothing is recorded now, and Record shows that the recording waits for the meter.
  EXPECT_EQ(TextColour(Find("rec")), QColor(167, 255, 167));
  EXPECT_FALSE(New()->isEnabled());
  EXPECT_TRUE(Button("recbutton")->isEnabled());
  EXPECT_TRUE(Button("recbutton")->isChecked());
  ASSERT_EQ(Entries(), std::vector<std::string>{" Live"});
  EXPECT_EQ(live->Count(), 3);

  Unplug(false);
  Connect();
  // Connecting may already add samples, so the count is taken only now. From here each pass adds
  // one: a count of 4 would become 6.
  const int back = live->Count();
  Pass(2);
  EXPECT_EQ(window->LiveRecord(), live);
  EXPECT_EQ(live->Count(), back + 2);
  EXPECT_EQ(TextColour(Find("rec")), QColor(255, 95, 95));
  EXPECT_TRUE(Button("recbutton")->isChecked());
}

// Without a recording to wait for, the unplug turns the live record into an ordinary one. It stays
// in the list and can be removed, but a reconnect neither revives it nor adds samples to it.
TEST_F(WindowTest, UnplugWithoutRecordingEndsTheLiveRole) {
  Open(3);
  Connect();
  New()->click();
  tdatarec* live = window->LiveRecord();
  ASSERT_NE(live, nullptr);
  Unplug(true);
  Pass(2);
  EXPECT_EQ(window->LiveRecord(), nullptr);
  EXPECT_FALSE(Button("recbutton")->isEnabled());
  EXPECT_TRUE(Button("removebutton")->isEnabled());
  ASSERT_EQ(Entries(), std::vector<std::string>{" Live"});
  // Compares pointers: the list still holds the same object, so live may be read after the
  // reconnect below.
  EXPECT_EQ(window->Records().Record(0), live);
  Unplug(false);
  Connect();
  Pass(2);
  EXPECT_EQ(window->LiveRecord(), nullptr);
  EXPECT_EQ(live->Count(), 0);
  EXPECT_EQ(TextColour(Find("rec")), QColor(167, 255, 167));
  EXPECT_FALSE(Button("recbutton")->isEnabled());
}

// The recording carries on, but a one-channel record cannot take three-axis samples. The old
// record therefore keeps its 2 samples and a new live record with 3 channels takes over.
TEST_F(WindowTest, AnotherProbeAfterAnUnplugRecordsIntoANewLiveRecord) {
  Open(1);
  Connect();
  New()->click();
  Button("recbutton")->click();
  Pass(2);
  tdatarec* live = window->LiveRecord();
  ASSERT_EQ(live->Count(), 2);
  Unplug(true);
  Pass(2);
  MeterSettings three;
  three.Axes = 3;
  three.Serial = "0815";
  three.RangeCode = rangeCode;
  // The probe is swapped while the meter is unplugged, so the window meets the new axis count only
  // when it reconnects.
  driver->SetSettings(three);
  Unplug(false);
  Connect();
  Pass(2);
  tdatarec* next = window->LiveRecord();
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, live);
  EXPECT_EQ(next->ChannelCount(), 3);
  EXPECT_EQ(live->Count(), 2);
  // Only a lower bound, because the number of samples recorded while connecting is not fixed here.
  EXPECT_GE(next->Count(), 1);
  EXPECT_EQ(Entries(), (std::vector<std::string>{" Live", "Live1"}));
  EXPECT_EQ(TextColour(Find("rec")), QColor(255, 95, 95));
}

TEST_F(WindowTest, PageSwitchingKeepsRecording) {
  Open(1);
  Connect();
  New()->click();
  Button("recbutton")->click();
  auto* notebook = Find<QStackedWidget>("Notebook1");
  Button("BitBtn13")->click();
  EXPECT_EQ(notebook->currentIndex(), 1);
  Pass(2);
  // Both passes ran with the other page in front, and each still added its sample.
  EXPECT_EQ(window->LiveRecord()->Count(), 2);
  Button("BitBtn12")->click();
  EXPECT_EQ(notebook->currentIndex(), 0);
}

// Online, the range names its unit, both when the status refresh shows the connection and when a
// reading is shown.
TEST_F(WindowTest, TheRangeShowsItsUnit) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "range: auto"}, {1, "range: 19,99 mT"}, {2, "range: 199,9 mT"}, {3, "range: 1999 mT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    rangeCode = c.code;
    Open(3);
    Connect();
    EXPECT_EQ(Text("range"), c.text);
    Pass(2);
    EXPECT_EQ(Text("range"), c.text);
    // The longest range text pushes "rec." along rather than running under it.
    const QRect range = Find<QLabel>("range")->geometry();
    const QRect rec = Find<QLabel>("rec")->geometry();
    // Strictly greater leaves at least one free column: a range label at x = 10 that is 80 wide
    // covers 10 to 89, so "rec." may start at 91 at the earliest.
    EXPECT_GT(rec.left(), range.left() + range.width()) << c.text;
    EXPECT_LT(rec.left() + rec.width(), Find<QLabel>("bat")->x());
  }
}

const char* const ListPortsHint =
    "\"induvantix --list-ports\" shows the serial ports and whether you may open them.";

// The hint beside the offline panel: whole, clear of the live panel, and gone once a meter is
// online.
void ExpectHint(const QWidget& window, const std::string& firstLine) {
  // Call this only after the window has been shown, since isVisible() is false for every child of
  // a hidden window. A failed ASSERT here leaves just this helper, and the calling test goes on.
  auto* hint = window.findChild<QLabel*>("hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text().toStdString(), firstLine + "\n" + ListPortsHint);
  const QWidget* panel1 = window.findChild<QWidget*>("Panel1");
  EXPECT_FALSE(hint->geometry().intersects(panel1->geometry()));
  EXPECT_TRUE(hint->parentWidget()->rect().contains(hint->geometry()));
  // heightForWidth() gives the height the wrapped text needs at the label's present width; more
  // than the label's own height means lost lines.
  EXPECT_LE(hint->heightForWidth(hint->width()), hint->height()) << "the text is cut off";
}

TEST_F(WindowTest, OfflineTheHintSaysWhereToLook) {
  Open(3, false);
  window->show();
  Pass(2);
  ExpectHint(*window, "No meter found.");
  // Plugs in the meter that Open(3, false) left out.
  Unplug(false);
  Connect();
  EXPECT_FALSE(Find<QLabel>("hint")->isVisible());
  Unplug(true);
  // Stops as soon as the window notices the loss, after 3 passes at most. If it never does, the
  // ASSERT below fails instead of the loop running on.
  for (int i = 0; i < 3 && New()->isEnabled(); ++i) Pass();
  ASSERT_FALSE(New()->isEnabled());
  EXPECT_TRUE(Find<QLabel>("hint")->isVisible());
}

// Through the serial port driver, as the program runs it: the reason of the last failed attempt.
TEST(OfflineHint, NamesWhyTheMeterPortCannotBeOpened) {
  EnsureQtApp();
  QTemporaryDir dir;
  // Declared after dir and so destroyed before it, while the temporary folder still exists.
  const OwnStateFolder state(dir.path().toStdString());
  const std::string notATerminal = dir.filePath("not-a-terminal").toStdString();
  // Opening for writing creates an empty ordinary file. The path then exists but is no serial
  // port, which gives a different reason from the missing path.
  QFile(QString::fromStdString(notATerminal)).open(QIODevice::WriteOnly);
  const struct {
    std::string port;
    std::string firstLine;  // the start of it, for an open that fails
    bool whole;
  } cases[] = {{dir.filePath("missing").toStdString(),
                dir.filePath("missing").toStdString() + " does not exist.", true},
               {notATerminal, notATerminal + " cannot be opened: ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    ResetDeviceHandle();
    // The script is empty, so any prompt the program raises fails the test. Declared before the
    // program, which keeps a pointer to it for its whole life.
    ScriptedPrompts prompts;
    CommandLine commandLine;
    commandLine.port = c.port;
    WindowProgram program(commandLine, &prompts);
    TForm1& window = program.Window();
    window.show();
    auto* hint = window.findChild<QLabel*>("hint");
    // No passes are made by hand here: the program runs its own attempts while qWaitFor() serves
    // events, for up to 5 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hint->text().startsWith(QString::fromStdString(c.firstLine)); }, 5000))
        << hint->text().toStdString();
    const std::string text = hint->text().toStdString();
    // Where only the start is known, the first line is taken from the hint itself, cut at the line
    // break. The start was checked above, so this call adds the second line and the layout.
    ExpectHint(window, c.whole ? c.firstLine : text.substr(0, text.find('\n')));
    const QDir folder(UI_SCREENSHOT_DIR);
    EXPECT_TRUE(folder.mkpath("."));
    EXPECT_TRUE(window.grab().save(
        folder.filePath(c.whole ? "offline_hint_missing.png" : "offline_hint_not_a_terminal.png")));
  }
  ResetDeviceHandle();
}

}  // namespace
