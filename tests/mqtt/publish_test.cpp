// The built program publishing to a real mosquitto broker, watched with mosquitto_sub.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "broker.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string err;
};

void Start(QProcess& program, const QTemporaryDir& dir, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_STATE_HOME", dir.path() + "/state");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TZ", "Europe/Berlin");
  env.remove("INDUVANTIX_MQTT_PASSWORD");
  program.setProcessEnvironment(env);
  program.start(INDUVANTIX_BINARY, args);
  ASSERT_TRUE(program.waitForStarted(5000));
}

Outcome Finish(QProcess& program) {
  EXPECT_TRUE(program.waitForFinished(60000));
  return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
          program.readAllStandardError().toStdString()};
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  if (line.ends_with(separator)) fields.emplace_back();
  return fields;
}

// One reading as the CSV file and the message both give it: the time and the values as text,
// "null" for an empty field.
using Row = std::vector<std::string>;

std::vector<Row> CsvRows(const QString& file) {
  std::ifstream in(file.toStdString());
  std::vector<Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields = Split(line, ',');
    fields.erase(fields.begin() + 1);  // elapsed_s
    for (std::string& f : fields) {
      if (f.empty()) f = "null";
    }
    rows.push_back(fields);
  }
  return rows;
}

std::string Number(const QJsonValue& value) {
  if (value.isNull()) return "null";
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value.toDouble()).ptr;
  return std::string(text, end);
}

std::vector<Row> MessageRows(const std::vector<std::string>& lines, const std::string& topic,
                             int axes) {
  std::vector<Row> rows;
  for (const std::string& line : lines) {
    if (!line.starts_with(topic + " ")) continue;
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(topic.size() + 1))).object();
    Row row{o.value("time").toString().toStdString(), Number(o.value("x"))};
    if (axes == 3) {
      for (const char* key : {"y", "z", "magnitude"}) row.push_back(Number(o.value(key)));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(PublishTest, EveryRecordedReadingArrivesAsTheCsvHasItAndTheStatusStaysRetained) {
  struct Case {
    int axes;
    const char* qos;
  };
  for (const Case c : {Case{3, "0"}, Case{1, "1"}}) {
    SCOPED_TRACE(c.axes);
    QTemporaryDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber watcher;
    ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#"));
    const QString out = dir.path() + "/out.csv";
    QProcess program;
    Start(program, dir,
          {"--record", out, "--simulate", QString::number(c.axes), "--duration", "2", "--publish",
           QString("mqtt://127.0.0.1:%1/lab").arg(broker.Port()), "--publish-qos", c.qos});
    const Outcome outcome = Finish(program);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err.find("publish"), std::string::npos) << outcome.err;
    const std::string meter = "lab/sim-" + std::to_string(c.axes);
    EXPECT_TRUE(watcher.WaitFor(meter + "/status {\"axes\"", 5000));
    const std::string offline = "{\"axes\":" + std::to_string(c.axes) +
                                ",\"dropped\":0,\"low_battery\":false,\"mode\":\"DC\","
                                "\"online\":false,\"range\":\"auto\"}";
    EXPECT_TRUE(watcher.WaitFor(offline, 5000));
    watcher.Stop();

    const std::vector<Row> csv = CsvRows(out);
    ASSERT_GE(csv.size(), 5u);
    const std::vector<std::string> lines = watcher.Lines();
    EXPECT_EQ(MessageRows(lines, meter + "/reading", c.axes), csv);
    // The status came first, saying online, and the last one said offline.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              meter + "/status " +
                  std::string(offline).replace(offline.find("false,\"range"), 5, "true"));
    EXPECT_EQ(lines.back(), meter + "/status " + offline);
    EXPECT_EQ(Retained(broker.Port(), QString::fromStdString(meter + "/status")), offline);
  }
}

TEST(PublishTest, TheBrokerMarksTheMeterOfflineWhenThePublisherIsKilled) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/sim-3/status"));
  QProcess program;
  Start(program, dir,
        {"--record", dir.path() + "/out.csv", "--simulate", "3", "--duration", "60", "--publish",
         QString("mqtt://127.0.0.1:%1/lab").arg(broker.Port())});
  ASSERT_TRUE(watcher.WaitFor("\"online\":true", 15000));
  program.kill();
  program.waitForFinished(5000);
  EXPECT_TRUE(watcher.WaitFor("lab/sim-3/status {\"online\":false}", 10000));
  EXPECT_EQ(Retained(broker.Port(), "lab/sim-3/status"), "{\"online\":false}");
}

TEST(PublishTest, ReadingsWaitForABrokerThatIsDownAtStartAndArriveOnceItIsUp) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  // A watcher with a session the broker keeps across its restart, so that it misses nothing.
  ASSERT_TRUE(broker.Start()) << broker.Log();
  ASSERT_TRUE(OpenKeptSession(broker.Port(), "lab/#", "watcher"));
  broker.Stop();

  const QString out = dir.path() + "/out.csv";
  QProcess program;
  Start(program, dir,
        {"--record", out, "--simulate", "3", "--duration", "4", "--publish",
         QString("mqtt://127.0.0.1:%1/lab").arg(broker.Port()), "--publish-qos", "1"});
  QThread::msleep(1500);
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const Outcome outcome = Finish(program);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  // Said once when the link failed, and once when it worked again.
  const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab";
  const std::string failed = "induvantix: cannot publish to " + url + ": Connection refused;";
  EXPECT_NE(outcome.err.find(failed), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.find(failed), outcome.err.rfind(failed)) << outcome.err;
  EXPECT_NE(outcome.err.find("induvantix: publishing to " + url + " again\n"), std::string::npos)
      << outcome.err;

  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#", KeptSession("watcher")));
  const std::vector<Row> csv = CsvRows(out);
  ASSERT_GE(csv.size(), 10u);
  QElapsedTimer waited;
  waited.start();
  while (MessageRows(watcher.Lines(), "lab/sim-3/reading", 3).size() < csv.size() &&
         waited.elapsed() < 10000) {
  }
  EXPECT_EQ(MessageRows(watcher.Lines(), "lab/sim-3/reading", 3), csv);
}

// QoS 1 delivers at least once: a reading the broker took but whose acknowledgement the stop cut
// off is sent again by the publisher, and one the broker passed on but whose acknowledgement from
// the watcher it had not yet got is sent again by the broker. Such a copy repeats a reading that
// arrived before; dropping every message not later than the last one kept leaves the rest, which
// must be the CSV's rows in order.
std::vector<Row> WithoutRepeats(const std::vector<Row>& rows, int& repeats) {
  std::vector<Row> kept;
  repeats = 0;
  for (const Row& row : rows) {
    if (!kept.empty() && row.front() <= kept.back().front()) {
      EXPECT_NE(std::find(kept.begin(), kept.end(), row), kept.end()) << row.front();
      ++repeats;
      continue;
    }
    kept.push_back(row);
  }
  return kept;
}

TEST(PublishTest, ABrokerRestartedDuringARecordingMissesNoReadingAndTheLastStatusComesLast) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  // A watcher whose session the broker keeps across its restart; it reconnects by itself.
  Subscriber watcher;
  ASSERT_TRUE(watcher.Start(broker.Port(), "lab/#", KeptSession("watcher")));

  const QString out = dir.path() + "/out.csv";
  QProcess program;
  Start(program, dir,
        {"--record", out, "--simulate", "3", "--duration", "8", "--publish",
         QString("mqtt://127.0.0.1:%1/lab").arg(broker.Port()), "--publish-qos", "1"});
  ASSERT_TRUE(watcher.WaitFor("lab/sim-3/reading", 15000));
  QThread::msleep(1000);
  broker.Stop();
  QThread::msleep(2000);
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const Outcome outcome = Finish(program);
  ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
  const std::string url = "mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "/lab";
  EXPECT_NE(outcome.err.find("induvantix: cannot publish to " + url +
                             ": the connection to the broker was lost;"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("induvantix: publishing to " + url + " again\n"), std::string::npos)
      << outcome.err;

  const std::string offline =
      R"(lab/sim-3/status {"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":false,"range":"auto"})";
  ASSERT_TRUE(watcher.WaitFor(offline, 10000));
  const std::vector<std::string> lines = watcher.Lines();
  EXPECT_EQ(lines.back(), offline);
  const std::vector<Row> csv = CsvRows(out);
  ASSERT_GE(csv.size(), 15u);
  int repeats = 0;
  EXPECT_EQ(WithoutRepeats(MessageRows(lines, "lab/sim-3/reading", 3), repeats), csv);
  RecordProperty("repeats", repeats);
}

TEST(PublishTest, BadPublishingOptionsStopTheProgramBeforeItRecords) {
  QTemporaryDir dir;
  const QString password = dir.path() + "/password";
  QFile file(password);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("secret\n");
  file.close();
  const std::vector<std::pair<QStringList, std::string>> cases = {
      {{"--publish", "mqtt://ops:secret@127.0.0.1/lab"},
       "a password in the broker URL would be visible to every user through ps; give it in "
       "--publish-password-file FILE or in the environment variable INDUVANTIX_MQTT_PASSWORD"},
      {{"--publish", "mqtt://127.0.0.1/lab", "--publish-qos", "2"},
       "--publish-qos takes 0 or 1, not 2"},
      {{"--publish", "mqtt://127.0.0.1/lab", "--publish-ca", password},
       "only go with an mqtts:// URL"},
      {{"--publish", "mqtt://ops@127.0.0.1/lab", "--publish-password-file", dir.path() + "/none"},
       "cannot read the password file"},
      {{"--publish", "mqtt://127.0.0.1/lab", "--publish-password-file", password},
       "a password needs a user name in the URL"},
      {{"--publish", "mqtts://127.0.0.1/lab", "--publish-ca", dir.path() + "/none"},
       "cannot read " + (dir.path() + "/none").toStdString()},
      {{"--publish-qos", "1"}, "--publish-qos only goes with --publish"},
  };
  for (const auto& [args, message] : cases) {
    const QString out = dir.path() + "/out.csv";
    QProcess program;
    Start(program, dir, QStringList{"--record", out, "--simulate", "3", "--duration", "1"} + args);
    const Outcome outcome = Finish(program);
    EXPECT_EQ(outcome.exitCode, 2) << args.join(' ').toStdString();
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    EXPECT_FALSE(QFile::exists(out)) << args.join(' ').toStdString();
  }
}

}  // namespace

namespace {

TEST(PublishTest, AUserAndPasswordFromAFileAreCheckedByTheBrokerAndAWrongOneIsSaid) {
  QTemporaryDir dir;
  const QString passwords = dir.path() + "/passwords";
  QProcess make;
  make.start(MOSQUITTO_PASSWD_BINARY, {"-c", "-b", passwords, "ops", "right horse"});
  ASSERT_TRUE(make.waitForFinished(10000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  Broker broker(dir.path(), "password_file " + passwords.toStdString() + "\n");
  ASSERT_TRUE(broker.Start()) << broker.Log();

  struct Case {
    const char* password;
    bool accepted;
  };
  for (const Case c : {Case{"wrong horse", false}, Case{"right horse", true}}) {
    SCOPED_TRACE(c.password);
    const QString passwordFile = dir.path() + "/password";
    QFile file(passwordFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(c.password) + "\n");
    file.close();
    const QString out = dir.path() + "/out.csv";
    QProcess program;
    Start(program, dir,
          {"--record", out, "--simulate", "1", "--duration", "1.5", "--publish",
           QString("mqtt://ops@127.0.0.1:%1/lab").arg(broker.Port()), "--publish-password-file",
           passwordFile});
    const Outcome outcome = Finish(program);
    // A refused password does not cost the recording.
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_TRUE(QFile::exists(out));
    const std::string refused =
        "induvantix: cannot publish to mqtt://127.0.0.1:" + std::to_string(broker.Port()) +
        "/lab: the broker refused the connection: Connection Refused: "
        "not authorised.;";
    EXPECT_EQ(outcome.err.find(refused) != std::string::npos, !c.accepted) << outcome.err;
    const std::string retained =
        Retained(broker.Port(), "lab/sim-1/status", {"-u", "ops", "-P", "right horse"});
    EXPECT_EQ(
        retained,
        c.accepted
            ? R"({"axes":1,"dropped":0,"low_battery":false,"mode":"DC","online":false,"range":"auto"})"
            : "")
        << retained;
  }
}

}  // namespace

namespace {

TEST(PublishTest, TlsConnectsOnlyToABrokerWhoseCertificateAndHostNameTheCaVouchFor) {
  QTemporaryDir dir;
  const QString d = dir.path();
  ASSERT_TRUE(MakeTlsFiles(d));
  const int tlsPort = FreePort();
  Broker broker(d, TlsListener(d, tlsPort));
  ASSERT_TRUE(broker.Start()) << broker.Log();

  struct Case {
    const char* host;
    const char* ca;
    bool connects;
  };
  for (const Case c : {Case{"127.0.0.1", "ca.crt", false}, Case{"localhost", "other-ca.crt", false},
                       Case{"localhost", "ca.crt", true}}) {
    SCOPED_TRACE(std::string(c.host) + " " + c.ca);
    const QString url = QString("mqtts://%1:%2/lab").arg(c.host).arg(tlsPort);
    QProcess program;
    Start(program, dir,
          {"--record", d + "/out.csv", "--simulate", "1", "--duration", "1.5", "--publish", url,
           "--publish-ca", d + "/" + c.ca});
    const Outcome outcome = Finish(program);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::string refused = "induvantix: cannot publish to " + url.toStdString() +
                                ": TLS: OpenSSL Error[0]: error:0A000086:SSL "
                                "routines::certificate verify failed;";
    EXPECT_EQ(outcome.err.find(refused) != std::string::npos, !c.connects) << outcome.err;
    EXPECT_EQ(Retained(broker.Port(), "lab/sim-1/status").empty(), !c.connects);
  }
}

}  // namespace
