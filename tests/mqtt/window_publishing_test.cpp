// The window publishing to a real broker: the link beside the meter's status, down while the
// broker is, up once it is, and the recorded samples on the reading topic; the publishing dialog,
// and its settings in the next run of the window.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/publish_options.h"
#include "app/window_main.h"
#include "broker.h"
#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"
#include "support/own_state_folder.h"
#include "ui/window_settings.h"
#include "window_fixture.h"

namespace {

class WindowPublishingTest : public WindowTest {
 protected:
  std::string LinkText() const { return Text("publishing").toStdString(); }
  bool LinkSays(const std::string& text, int ms) {
    return ServeFor(ms, [&] { return LinkText() == text; });
  }
};

// The answers given in the publishing dialog, field by field, as the user types them.
struct Answer {
  QString url;
  int qosDowns;  // presses of Down in the QoS list
  QString passwordFile;
  bool ok;  // OK, or else Cancel
};

// Opens the dialog with its key and answers it; returns the reason the dialog showed when it
// stayed open after OK (then it is cancelled), or "" when it closed.
std::string AnswerPublishingDialog(QWidget& window, const Answer& answer) {
  std::string shown;
  WhenShown<QDialog>([&](QDialog* dialog) {
    auto* url = dialog->findChild<QLineEdit*>("publishUrl");
    auto* qos = dialog->findChild<QComboBox*>("publishQos");
    auto* passwordFile = dialog->findChild<QLineEdit*>("publishPasswordFile");
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_TRUE(url && qos && passwordFile && buttons);
    url->selectAll();
    QTest::keyClick(url, Qt::Key_Delete);
    QTest::keyClicks(url, answer.url);
    for (int i = 0; i < answer.qosDowns; ++i) QTest::keyClick(qos, Qt::Key_Down);
    passwordFile->selectAll();
    QTest::keyClick(passwordFile, Qt::Key_Delete);
    QTest::keyClicks(passwordFile, answer.passwordFile);
    QPushButton* button =
        buttons->button(answer.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
    QTest::mouseClick(button, Qt::LeftButton);
    if (dialog->isVisible()) {
      shown = dialog->findChild<QLabel*>("publishError")->text().toStdString();
      QTest::keyClick(url, Qt::Key_Escape);
    }
  });
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
  return shown;
}

std::string FileText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "";
}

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
  PublishChoice choice;
  choice.url = url;
  window->PublishTo(std::move(publisher), choice, 0);
  EXPECT_EQ(LinkText(), "Publishing to " + url + " once the meter answers");

  Connect();
  EXPECT_TRUE(LinkSays("Not publishing to " + url + ": Connection refused; readings wait", 5000))
      << LinkText();
  ASSERT_TRUE(broker.Start()) << broker.Log();
  EXPECT_TRUE(LinkSays("Publishing to " + url, 8000)) << LinkText();
  // The link keeps clear of the title, the serial number and the max/min hold shown beside it.
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(
      QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get(),
      Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(Find<QLabel>("hold")->isVisible());
  const QRect link = Find<QLabel>("publishing")->geometry();
  EXPECT_TRUE(window->rect().contains(link));
  for (const char* other : {"hold", "Label3", "serial"}) {
    const QLabel* label = Find<QLabel>(other);
    EXPECT_FALSE(link.intersects(QRect(label->mapTo(window.get(), QPoint()), label->size())))
        << other;
  }
  // The topic names the meter by the serial number the panel shows: 0815 and the probe's kind.
  ASSERT_EQ(Text("serial"), "08153");
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":true,"range":"199,9"})");

  // Not recording, the meter turns to AC: the status follows all the same.
  MeterSettings acMode;
  acMode.Axes = 3;
  acMode.Serial = "0815";
  acMode.RangeCode = rangeCode;
  acMode.Ac = true;
  driver->SetSettings(acMode);
  Pass(4);
  ServeFor(1000, [] { return false; });
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"AC","online":true,"range":"199,9"})");

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/08153/reading"));
  New()->click();
  Button("recbutton")->click();
  Pass(4);
  EXPECT_TRUE(watcher.WaitFor("lab/08153/reading {", 5000));

  // While it records, the meter turns to AC and its battery runs low: the status follows.
  MeterSettings changed;
  changed.Axes = 3;
  changed.Serial = "0815";
  changed.RangeCode = rangeCode;
  changed.Ac = true;
  changed.LowBattery = true;
  driver->SetSettings(changed);
  Pass(4);
  ServeFor(1000, [] { return false; });
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":true,"mode":"AC","online":true,"range":"199,9"})");

  // The meter unplugged: the status says offline and keeps what was known of it.
  Unplug(true);
  Pass(3);
  ServeFor(1000, [] { return false; });
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":true,"mode":"AC","online":false,"range":"199,9"})");
}

// The dialog's two answers: OK starts publishing at once and remembers it, a URL with a password
// is refused and keeps the dialog open, Cancel changes nothing, and an empty URL stops publishing.
TEST_F(WindowPublishingTest, TheDialogStartsAndStopsPublishingAndCancelChangesNothing) {
  QTemporaryDir brokerDir;
  Broker broker(brokerDir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const QString file = dir.filePath("induvantix.conf");
  WindowSettings stored(file);
  windowSettings = &stored;
  Open(3);
  Connect();
  window->show();
  EXPECT_FALSE(Find<QLabel>("publishing")->isVisible());
  const QString port = QString::number(broker.Port());
  const std::string url = "mqtt://127.0.0.1:" + port.toStdString() + "/lab";

  EXPECT_EQ(AnswerPublishingDialog(*window,
                                   {"mqtt://ops:secret@127.0.0.1:" + port + "/lab", 0, "", true}),
            "Not taken: a password in the broker URL would be visible to every user through ps; "
            "give it in --publish-password-file FILE or in the environment variable "
            "INDUVANTIX_MQTT_PASSWORD");
  EXPECT_FALSE(Find<QLabel>("publishing")->isVisible());
  EXPECT_EQ(AnswerPublishingDialog(*window, {QString::fromStdString(url), 1, "", true}), "");
  EXPECT_TRUE(LinkSays("Publishing to " + url, 8000)) << LinkText();
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":true,"range":"199,9"})");
  PublishChoice expected;
  expected.url = url;
  expected.qos = 1;
  EXPECT_EQ(stored.Publishing(), expected);
  EXPECT_EQ(FileText(file).find("secret"), std::string::npos) << FileText(file);
  // The readings go at the chosen QoS: a QoS 1 subscriber gets them at QoS 1.
  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/08153/reading", {"-q", "1"}));
  New()->click();
  Button("recbutton")->click();
  Pass(2);
  EXPECT_TRUE(watcher.WaitFor("received PUBLISH (d0, q1, r0", 5000));

  // Cancel: neither the link nor the settings change.
  EXPECT_EQ(AnswerPublishingDialog(*window, {"mqtt://127.0.0.1:" + port + "/other", 0, "", false}),
            "");
  EXPECT_EQ(LinkText(), "Publishing to " + url);
  EXPECT_EQ(stored.Publishing(), expected);

  // An empty URL: publishing stops, the meter is offline on the broker, and that is remembered.
  EXPECT_EQ(AnswerPublishingDialog(*window, {"", 0, "", true}), "");
  EXPECT_FALSE(Find<QLabel>("publishing")->isVisible());
  EXPECT_EQ(
      Retained(broker.Port(), "lab/08153/status"),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":false,"range":"199,9"})");
  EXPECT_EQ(WindowSettings(file).Publishing().url, "");
}

// What the dialog set comes back in the next run of the window, the password still only in its
// file; --publish on the command line wins for its run and leaves the settings as they are; a
// remembered broker that cannot be used is named with the reason.
TEST_F(WindowPublishingTest, TheDialogsSettingsComeBackInTheNextRunAndTheCommandLineWins) {
  const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
  const OwnStateFolder state(dir.path().toStdString());
  const QString passwords = dir.filePath("passwords");
  QProcess make;
  make.start(MOSQUITTO_PASSWD_BINARY, {"-c", "-b", passwords, "ops", "right horse"});
  ASSERT_TRUE(make.waitForFinished(10000));
  ASSERT_EQ(make.exitCode(), 0);
  Broker broker(dir.path(), "password_file " + passwords.toStdString() + "\n");
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const QString passwordFile = dir.filePath("password");
  {
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("right horse\n");
  }
  const QString port = QString::number(broker.Port());
  const QStringList login{"-u", "ops", "-P", "right horse"};
  const std::string lab = "Publishing to mqtt://127.0.0.1:" + port.toStdString() + "/lab";
  const auto linkOf = [](WindowProgram& program) {
    return program.Window().findChild<QLabel*>("publishing")->text().toStdString();
  };
  CommandLine commandLine;
  commandLine.simulateAxes = 3;
  {
    WindowProgram program(commandLine, &prompts);
    program.Window().show();
    EXPECT_EQ(AnswerPublishingDialog(program.Window(), {"mqtt://ops@127.0.0.1:" + port + "/lab", 0,
                                                        passwordFile, true}),
              "");
    EXPECT_TRUE(ServeFor(10000, [&] { return linkOf(program) == lab; })) << linkOf(program);
    ASSERT_TRUE(program.Window().close());
  }
  const QString conf = dir.filePath("config/induvantix/induvantix.conf");
  EXPECT_NE(FileText(conf).find(passwordFile.toStdString()), std::string::npos) << FileText(conf);
  EXPECT_EQ(FileText(conf).find("horse"), std::string::npos) << FileText(conf);
  // The first run's meter went offline as its window closed.
  EXPECT_EQ(
      Retained(broker.Port(), "lab/sim-3/status", login),
      R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":false,"range":"auto"})");

  {
    WindowProgram program(commandLine, &prompts);
    program.Window().show();
    EXPECT_TRUE(ServeFor(10000, [&] { return linkOf(program) == lab; })) << linkOf(program);
    EXPECT_EQ(
        Retained(broker.Port(), "lab/sim-3/status", login),
        R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":true,"range":"auto"})");
    ASSERT_TRUE(program.Window().close());
  }

  std::string error;
  commandLine.publish =
      ParseBrokerUrl("mqtt://ops@127.0.0.1:" + port.toStdString() + "/cli", error);
  commandLine.publishPasswordFile = passwordFile.toStdString();
  {
    WindowProgram program(commandLine, &prompts, CreatePublisher(commandLine, error));
    program.Window().show();
    const std::string up = "Publishing to mqtt://127.0.0.1:" + port.toStdString() + "/cli";
    EXPECT_TRUE(ServeFor(10000, [&] { return linkOf(program) == up; })) << linkOf(program);
    ASSERT_TRUE(program.Window().close());
  }
  EXPECT_EQ(WindowSettings(conf).Publishing().url,
            "mqtt://ops@127.0.0.1:" + port.toStdString() + "/lab");

  // A remembered password file that has gone: the window says so and runs without publishing.
  QFile::remove(passwordFile);
  commandLine.publish.reset();
  commandLine.publishPasswordFile.clear();
  {
    WindowProgram program(commandLine, &prompts);
    EXPECT_EQ(linkOf(program), "Not publishing to mqtt://127.0.0.1:" + port.toStdString() +
                                   "/lab: cannot read the password file " +
                                   passwordFile.toStdString());
    EXPECT_FALSE(program.Window().findChild<QLabel*>("publishing")->isHidden());
  }
  qputenv("XDG_CONFIG_HOME", previous);
}

}  // namespace
