// The built program watching a meter that another instance publishes to a real mosquitto broker:
// --port mqtt://127.0.0.1:PORT/PREFIX/SERIAL, with --record and with the window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "broker.h"

namespace {

// A run of the built program whose stderr the test reads while it runs.
class Program {
 public:
  // Both programs of a test get the same temporary directory for state and configuration, so
  // nothing is read from or written to the user's own. The offscreen platform lets the window run
  // without a display, and the fixed time zone and the removed password variable keep the
  // surroundings of the test run from changing its outcome.
  Program(const QTemporaryDir& dir, const QStringList& args, bool traceReadings = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir.path() + "/state");
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TZ", "Europe/Berlin");
    env.remove("INDUVANTIX_MQTT_PASSWORD");
    if (traceReadings) env.insert("INDUVANTIX_TRACE_READINGS", "1");
    process_.setProcessEnvironment(env);
    process_.start(INDUVANTIX_BINARY, args);
    // A constructor cannot hold a gtest ASSERT, so the result is kept for the test to assert
    // through Started().
    started_ = process_.waitForStarted(5000);
  }
  // A failed ASSERT leaves the test early with the program perhaps still running. It is killed and
  // waited for here, before the temporary directory, declared earlier in the tests, is removed.
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Started() const { return started_; }

  // Waits until stderr, from offset on, matches pattern; the offset just after the match, or -1
  // after the timeout.
  long WaitFor(const QString& pattern, int timeoutMs, long offset = 0) {
    // The whole of stderr collected so far is decoded and searched again in each round, so a match
    // may span several reads or lie in text that came before the call. The offset counts
    // characters of the decoded text, not bytes of err_. Pass back a returned offset to demand
    // that the next match comes later.
    const QRegularExpression expression(pattern);
    QElapsedTimer waited;
    waited.start();
    while (true) {
      // Reading and matching come before the checks for the timeout and the end, so the last
      // output of a program that has just ended is still searched.
      err_ += process_.readAllStandardError();
      const QRegularExpressionMatch match =
          expression.match(QString::fromUtf8(err_), static_cast<qsizetype>(offset));
      if (match.hasMatch()) return static_cast<long>(match.capturedEnd());
      if (waited.elapsed() > timeoutMs || process_.state() != QProcess::Running) return -1;
      // No event loop runs here, so QProcess takes in the child's output during its waiting calls.
      // The short wait also brings the loop back to check its own timeout.
      process_.waitForReadyRead(100);
    }
  }
  // A kill gives the program no chance to say goodbye or tidy up; a terminate asks it to end, and
  // the recording tests then expect exit code 0.
  void Signal(bool kill) {
    if (kill) {
      process_.kill();
    } else {
      process_.terminate();
    }
  }
  // Waits for the end; the exit code, -1 after a crash or a kill.
  int Finish() {
    // An EXPECT, since an ASSERT needs a function that returns void. What is left of stderr is
    // collected after the end, which makes Err() complete from here on.
    EXPECT_TRUE(process_.waitForFinished(60000));
    err_ += process_.readAllStandardError();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  // Holds what WaitFor and Finish have read up to now; call Finish first to judge the whole
  // output.
  std::string Err() const { return err_.toStdString(); }

 private:
  QProcess process_;
  // Grows and is never cut, so offsets from earlier WaitFor calls stay valid.
  QByteArray err_;
  bool started_ = false;
};

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
  // getline yields no field after a closing separator. "-1.5,0,," gives "-1.5", "0" and one empty
  // field in the loop, and the second empty field is added here; without it, a row with an empty
  // last column would come out one field short. An empty line gives no fields.
  if (line.ends_with(separator)) fields.emplace_back();
  return fields;
}

// The header and the value columns of a CSV recording, without time and elapsed_s: those are
// each program's own.
std::vector<std::string> CsvValues(const QString& file) {
  // A file that cannot be opened gives no rows, so two missing recordings would compare equal; the
  // tests assert a minimum number of rows first.
  std::ifstream in(file.toStdString());
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = Split(line, ',');
    std::string values;
    // Starts at the third column and puts a comma before all fields but the first one kept: a row
    // ending in the fields 3, 4, 0 and 5 becomes "3,4,0,5".
    for (std::size_t i = 2; i < fields.size(); ++i) values += (i > 2 ? "," : "") + fields[i];
    rows.push_back(values);
  }
  return rows;
}

// A publisher is given the prefix alone, such as "lab"; a watcher adds the serial, which for the
// simulated meters here is "sim-" and the number of axes.
QString Url(const Broker& broker, const QString& path) {
  return QString("mqtt://127.0.0.1:%1/%2").arg(broker.Port()).arg(path);
}

TEST(RemoteMeterTest, ASecondInstanceRecordsThePublishedValuesInTheirOrderAndSeesTheEnd) {
  struct Case {
    int axes;
    const char* qos;
  };
  for (const Case c : {Case{3, "1"}, Case{1, "0"}}) {
    SCOPED_TRACE(c.axes);
    QTemporaryDir dir;
    Broker broker(dir.path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const QString received = dir.path() + "/received.csv";
    const QString published = dir.path() + "/published.csv";
    Program watcher(
        dir, {"--record", received, "--port", Url(broker, "lab/sim-" + QString::number(c.axes))});
    ASSERT_TRUE(watcher.Started());
    // The duration ends the publisher by itself, so its recording is complete when Finish returns
    // and can be compared with the watcher's.
    Program publisher(
        dir, {"--record", published, "--simulate", QString::number(c.axes), "--duration", "2",
              "--publish", Url(broker, "lab"), "--publish-qos", c.qos});
    ASSERT_TRUE(publisher.Started());
    ASSERT_EQ(publisher.Finish(), 0) << publisher.Err();
    // The publisher's last status says offline: the watcher then waits for the meter, as for one
    // unplugged, and keeps what it has.
    const QString axesText = c.axes == 1 ? "one axis" : "3 axes";
    // The offset ties the next wait to text after this line, and its pattern asks for a sample
    // count above zero, so a waiting message from before the meter came online does not satisfy
    // it.
    const long online = watcher.WaitFor("meter online, " + axesText + "\n", 10000);
    ASSERT_GE(online, 0) << watcher.Err();
    ASSERT_GE(watcher.WaitFor("[1-9][0-9]* samples, [0-9:]+ recorded, waiting for the meter\\n",
                              10000, online),
              0)
        << watcher.Err();
    watcher.Signal(false);
    ASSERT_EQ(watcher.Finish(), 0) << watcher.Err();

    const std::vector<std::string> sent = CsvValues(published);
    // The header and at least five readings, so that the comparison below cannot pass on two
    // nearly empty files.
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(CsvValues(received), sent);
    EXPECT_EQ(watcher.Err().find("dropped"), std::string::npos) << watcher.Err();
  }
}

TEST(RemoteMeterTest, AKilledPublisherTakesTheMeterOfflineAndANewOneBringsItBack) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const QString received = dir.path() + "/received.csv";
  Program watcher(dir, {"--record", received, "--port", Url(broker, "lab/sim-3")});
  ASSERT_TRUE(watcher.Started());
  {
    // Has no duration: it publishes until it is killed below.
    Program first(dir, {"--record", dir.path() + "/first.csv", "--simulate", "3", "--publish",
                        Url(broker, "lab")});
    ASSERT_TRUE(first.Started());
    const long online = watcher.WaitFor("meter online, 3 axes\n", 15000);
    ASSERT_GE(online, 0) << watcher.Err();
    first.Signal(true);
    EXPECT_EQ(first.Finish(), -1);
    // Only the broker's last will can say so now.
    const long offline = watcher.WaitFor("waiting for the meter\n", 10000, online);
    ASSERT_GE(offline, 0) << watcher.Err();
  }
  const QString published = dir.path() + "/second.csv";
  Program second(dir, {"--record", published, "--simulate", "3", "--duration", "1.5", "--publish",
                       Url(broker, "lab")});
  ASSERT_TRUE(second.Started());
  ASSERT_EQ(second.Finish(), 0) << second.Err();
  // (?s) lets the dot match line ends too, so other output may stand between the three messages.
  const long back = watcher.WaitFor(
      "(?s)waiting for the meter\n.*meter online, 3 axes\n.*"
      "waiting for the meter\n",
      10000);
  ASSERT_GE(back, 0) << watcher.Err();
  watcher.Signal(false);
  ASSERT_EQ(watcher.Finish(), 0) << watcher.Err();

  // The second publisher's recording closes the watcher's.
  const std::vector<std::string> sent = CsvValues(published);
  const std::vector<std::string> got = CsvValues(received);
  ASSERT_GE(sent.size(), 4u);
  // Both have one header, so a longer recording holds readings from before the second publisher.
  // It also keeps the iterator arithmetic below within the vector.
  ASSERT_GT(got.size(), sent.size());
  // The + 1 on both sides leaves out the header of the second recording: with four rows sent, the
  // last three rows received must equal rows two to four.
  EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(sent.size()) + 1, got.end()),
            std::vector<std::string>(sent.begin() + 1, sent.end()));
}

TEST(RemoteMeterTest, BadMessagesAreDroppedAndCountedWhileTheGoodOnesArrive) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  const int port = broker.Port();
  const QString received = dir.path() + "/received.csv";
  Program watcher(dir, {"--record", received, "--port", Url(broker, "plant/m-7")});
  ASSERT_TRUE(watcher.Started());
  ASSERT_TRUE(Publish(port, "plant/m-7/status",
                      R"({"axes":3,"dropped":0,"low_battery":true,"mode":"DC","online":true,)"
                      R"("range":"199,9"})",
                      true));
  ASSERT_GE(watcher.WaitFor("meter online, 3 axes\n", 10000), 0) << watcher.Err();

  // The second is a single digit, since a 0 already stands before %1. The values go in as bare
  // text, so a test can write null, NaN or a quoted number.
  const QByteArray reading =
      R"({"time":"2026-12-17T10:00:0%1.000+01:00","x":%2,"y":%3,"z":%4,"magnitude":%5})";
  const auto good = [&](int second, const char* x, const char* y, const char* z, const char* m) {
    // The first arg fills %1, the lowest placeholder; the four texts then take %2 to %5 in one go.
    return QString(reading).arg(second).arg(x, y, z, m).toUtf8();
  };
  struct Message {
    const char* leaf;
    QByteArray payload;
  };
  // Twelve messages, of which nine must be dropped. The good ones are the first and the last two.
  // Those two share one time, so an equal time is accepted where an earlier one is not, and null
  // for y or z is a valid reading that leaves its column empty. The one-axis status contradicts
  // the three axes the meter came online with.
  const std::vector<Message> messages = {
      {"reading", good(1, "1", "2", "2", "3")},
      {"reading", "not JSON"},
      {"reading", good(2, "\"1\"", "2", "2", "3")},
      {"reading", good(2, "NaN", "2", "2", "3")},
      {"reading",
       good(2, "1", "2", "2", "3").replace("}", ",\"pad\":\"" + QByteArray(5000, 'a') + "\"}")},
      {"reading", good(0, "1", "2", "2", "3")},  // before the one accepted last
      {"reading", R"({"time":"2026-12-17T10:00:03.000+01:00","x":5})"},
      {"reading", good(2, "1", "2", "2", "4")},  // a magnitude that x, y and z do not give
      {"status", R"({"axes":1,"dropped":0,"low_battery":false,"mode":"DC","online":true,)"
                 R"("range":"auto"})"},
      {"status", R"({"axes":3,"dropped":0,"low_battery":false,"mode":"DC","online":true,)"
                 R"("range":"42"})"},
      {"reading", good(3, "-1.5", "0", "null", "null")},
      {"reading", good(3, "3", "4", "0", "5")},
  };
  // A message every 150 ms: the drops are said at most once a second, not each on its own.
  QElapsedTimer publishing;
  publishing.start();
  for (const Message& m : messages) {
    ASSERT_TRUE(Publish(port, QString("plant/m-7/") + m.leaf, m.payload)) << m.payload.data();
    QThread::msleep(150);
  }
  // Leaves the watcher time to take the last message before it is told to end.
  QThread::msleep(1500);
  watcher.Signal(false);
  ASSERT_EQ(watcher.Finish(), 0) << watcher.Err();
  // Taken after the watcher has ended, so it covers the whole time in which drops could be
  // reported. With 3.4 seconds elapsed this is 3, and at most five reports are allowed.
  const auto seconds = static_cast<std::ptrdiff_t>(publishing.elapsed() / 1000);
  const std::string err = watcher.Err();
  std::ptrdiff_t said = 0;
  // Stepping one character past a hit makes the next search find the following report instead of
  // the same one.
  for (std::size_t at = 0; (at = err.find(" dropped so far;", at)) != std::string::npos; ++at)
    ++said;
  EXPECT_GE(said, 1);
  // One when the first drop comes, one a second at the most after it, and one at the end.
  EXPECT_LE(said, seconds + 2) << err;

  EXPECT_EQ(CsvValues(received), (std::vector<std::string>{"x_mT,y_mT,z_mT,magnitude_mT", "1,2,2,3",
                                                           "-1.5,0,,", "3,4,0,5"}));
  // The last report must give the full count and the reason of the last bad message, the status
  // with range 42; the two readings after it are good and change neither.
  EXPECT_NE(
      watcher.Err().find("induvantix: 9 messages from " + Url(broker, "plant/m-7").toStdString() +
                         " dropped so far; the latest: status: \"range\" 42 is not one of "
                         "the meter's\n"),
      std::string::npos)
      << watcher.Err();
  // A tenth drop would mean that a good message was refused.
  EXPECT_EQ(watcher.Err().find("10 messages"), std::string::npos) << watcher.Err();
}

TEST(RemoteMeterTest, TheWindowShowsTheRemoteReadingsAndThenOffLine) {
  QTemporaryDir dir;
  Broker broker(dir.path());
  ASSERT_TRUE(broker.Start()) << broker.Log();
  Program window(dir, {"--port", Url(broker, "lab/sim-1")}, true);
  ASSERT_TRUE(window.Started());
  // Nothing has been published yet, so the window must start off line.
  ASSERT_GE(window.WaitFor("reading: OFF LINE", 10000), 0) << window.Err();
  const QString published = dir.path() + "/published.csv";
  Program publisher(dir, {"--record", published, "--simulate", "1", "--duration", "2", "--publish",
                          Url(broker, "lab")});
  ASSERT_TRUE(publisher.Started());
  ASSERT_EQ(publisher.Finish(), 0) << publisher.Err();
  // OFF LINE has to follow a shown value here, so the one from before the publisher started cannot
  // end the match.
  const long offline =
      window.WaitFor("(?s)reading: [-+ ][0-9]+[,.]?[0-9]* mT .*reading: OFF LINE", 10000);
  ASSERT_GE(offline, 0) << window.Err();
  window.Signal(false);
  // Called for the rest of stderr; the exit code is not checked.
  window.Finish();

  // Every value shown was one the publisher recorded.
  std::vector<std::string> sent = CsvValues(published);
  // Sign, whole digits and fraction, the decimal sign being a comma or a point. "-12,34" is
  // rebuilt as "-12.34" to match the recording, and a plus or a space as sign is left out. OFF
  // LINE does not match.
  const QRegularExpression shown("reading: ([-+ ])([0-9]+)[,.]?([0-9]*) mT");
  int seen = 0;
  for (auto it = shown.globalMatch(QString::fromStdString(window.Err())); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QString fraction = m.captured(3);
    const std::string value = ((m.captured(1) == "-" ? "-" : "") + m.captured(2) +
                               (fraction.isEmpty() ? "" : "." + fraction))
                                  .toStdString();
    EXPECT_NE(std::find(sent.begin(), sent.end(), value), sent.end()) << value;
    ++seen;
  }
  // Without a minimum the loop above would also pass when no value was shown.
  EXPECT_GE(seen, 3);
}

TEST(RemoteMeterTest, AMalformedRemoteMeterIsRefusedBeforeAnythingStarts) {
  QTemporaryDir dir;
  const QString ca = dir.path() + "/ca.pem";
  QFile file(ca);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a certificate\n");
  file.close();
  const QString out = dir.path() + "/out.csv";
  // Arguments and a part of the message they must give. No broker runs, so the refusal has to come
  // from the arguments alone. One case names the recording, which does not exist, as its CA file
  // to get an unreadable one.
  const std::vector<std::pair<QStringList, std::string>> cases = {
      {{"--record", out, "--port", "mqtt://127.0.0.1/lab"},
       "induvantix: --port: mqtt://127.0.0.1/lab names no meter; a published meter is "
       "mqtt://HOST[:PORT]/PREFIX/SERIAL\n"},
      {{"--record", out, "--port", "mqtt://127.0.0.1/lab/"}, "names no meter"},
      {{"--record", out, "--port", "mqtt://127.0.0.1/lab/+"}, "holds a wildcard"},
      {{"--record", out, "--port", "mqtt://ops:pw@127.0.0.1/lab/m"}, "visible to every user"},
      {{"--record", out, "--port", "mqtt://127.0.0.1/lab/m", "--publish-ca", ca},
       "only go with an mqtts:// URL"},
      {{"--record", out, "--port", "mqtts://127.0.0.1/lab/m", "--publish-ca", out},
       "induvantix: --port: cannot read " + out.toStdString() + "\n"},
      {{"--record", out, "--port", "mqtt://127.0.0.1/lab/m", "--simulate", "3"},
       "--simulate and --port exclude each other"},
      {{"--list-ports", "--port", "mqtt://127.0.0.1/lab/m"}, "a meter at a broker is none"},
      {{"--port", "mqtt://127.0.0.1/lab"}, "names no meter"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    Program program(dir, args);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.Finish(), 2);
    EXPECT_NE(program.Err().find(message), std::string::npos) << program.Err();
    // The refusal must come before the recording is created; a file left here would also spoil the
    // case that needs it missing.
    EXPECT_FALSE(QFile::exists(out));
  }
}

}  // namespace
