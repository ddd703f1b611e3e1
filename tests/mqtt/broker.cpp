/*
 * Runs the real mosquitto programs and openssl as child processes, so that tests can talk to a
 * live broker. A Broker picks its port and writes its configuration when constructed; Start then
 * launches the process and tries TCP connections until one succeeds. A Subscriber gathers the
 * client's output in out_, which WaitFor searches and Lines splits into messages. Retained and
 * Publish each run a client for a single message. Everything blocks on timed waits, so no event
 * loop is needed.
 */
#include "broker.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <sstream>
#include <vector>

namespace {

// An accepted TCP connection is the proof; it is closed at once, without any MQTT being sent.
bool Listens(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// openssl with its arguments, in folder; false when it fails.
bool OpenSsl(const QString& folder, const QStringList& args) {
  QProcess openssl;
  openssl.setWorkingDirectory(folder);
  openssl.start("openssl", args);
  return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

}  // namespace

bool MakeTlsFiles(const QString& folder) {
  for (const char* ca : {"ca", "other-ca"}) {
    if (!OpenSsl(folder,
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", QString(ca) + ".key",
                  "-out", QString(ca) + ".crt", "-subj", QString("/CN=") + ca, "-days", "2"})) {
      return false;
    }
  }
  // openssl x509 -req does not by default take extensions from the request, so the host name goes
  // in through this file.
  QFile ext(folder + "/server.ext");
  if (!ext.open(QIODevice::WriteOnly)) return false;
  ext.write("subjectAltName=DNS:localhost\n");
  // Closing flushes the buffered text, which openssl reads as another process.
  ext.close();
  // The order matters: the second command signs the server.csr that the first one writes.
  return OpenSsl(folder, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
                          "server.csr", "-subj", "/CN=localhost"}) &&
         OpenSsl(folder,
                 {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
                  "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext"});
}

// The file options apply to the listener line above them, so this text can be passed as
// extraConfig to add a listener beside the plain one.
std::string TlsListener(const QString& folder, int port) {
  return "listener " + std::to_string(port) + " 127.0.0.1\ncafile " +
         (folder + "/ca.crt").toStdString() + "\ncertfile " +
         (folder + "/server.crt").toStdString() + "\nkeyfile " +
         (folder + "/server.key").toStdString() + "\n";
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, which lets the kernel choose one; getsockname then tells which.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

Broker::Broker(const QString& folder, const std::string& extraConfig)
    : folder_(folder), port_(FreePort()) {
  QFile config(folder_ + "/mosquitto.conf");
  config.open(QIODevice::WriteOnly);
  std::ostringstream text;
  // Any mention of password_file in extraConfig drops the anonymous line. max_queued_messages 0
  // lifts the limit on queued messages.
  text << "listener " << port_ << " 127.0.0.1\n"
       << (extraConfig.find("password_file") == std::string::npos ? "allow_anonymous true\n" : "")
       << "persistence true\npersistence_location " << folder_.toStdString() << "/\n"
       << "max_queued_messages 0\n"
       << "log_dest stderr\n"
       // Started by root it would run as the user mosquitto, which cannot write the test's folder.
       << "user root\n"
       << extraConfig;
  config.write(QByteArray::fromStdString(text.str()));
  // The broker logs to stderr; merging puts that into the channel that Log reads.
  process_.setProcessChannelMode(QProcess::MergedChannels);
}

Broker::~Broker() {
  Stop();
}

bool Broker::Start() {
  process_.start(MOSQUITTO_BINARY, {"-c", folder_ + "/mosquitto.conf"});
  if (!process_.waitForStarted(5000)) return false;
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    if (Listens(port_)) return true;
    if (process_.state() != QProcess::Running) return false;
    QThread::msleep(20);
  }
  return false;
}

void Broker::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  // A stopped process does not act on SIGTERM until it continues. Without this, a paused broker
  // would run into the kill below and not save its state.
  Pause(false);
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

void Broker::Crash() {
  process_.kill();
  process_.waitForFinished(5000);
}

void Broker::Pause(bool paused) {
  // Without a process the id is 0, and kill would signal the test's own process group.
  if (process_.state() == QProcess::Running) {
    kill(static_cast<pid_t>(process_.processId()), paused ? SIGSTOP : SIGCONT);
  }
}

std::string Broker::Log() const {
  // Reading takes the text out of the buffer, so each call returns only what came since the last;
  // hence the const_cast.
  return const_cast<QProcess&>(process_).readAll().toStdString();
}

Subscriber::~Subscriber() {
  Stop();
}

bool Subscriber::Start(int port, const QString& filter, const QStringList& extra) {
  // Line-buffered: a pipe would hold the lines back.
  process_.start("stdbuf", QStringList{"-oL", MOSQUITTO_SUB_BINARY, "-d", "-v", "-h", "127.0.0.1",
                                       "-p", QString::number(port), "-t", filter} +
                               extra);
  if (!process_.waitForStarted(5000)) return false;
  // The -d option makes the client print this line.
  return WaitFor("received SUBACK", 10000);
}

bool Subscriber::WaitFor(const std::string& text, int timeoutMs) {
  QElapsedTimer waited;
  waited.start();
  while (true) {
    // out_ is never cleared, so text that arrived before the call also matches.
    out_ += process_.readAllStandardOutput().toStdString();
    if (out_.find(text) != std::string::npos) return true;
    if (waited.elapsed() > timeoutMs || process_.state() != QProcess::Running) return false;
    process_.waitForReadyRead(100);
  }
}

std::vector<std::string> Subscriber::Lines() {
  // Without an event loop a QProcess reads only while it is waited for.
  if (process_.state() == QProcess::Running) process_.waitForReadyRead(50);
  out_ += process_.readAllStandardOutput().toStdString();
  std::vector<std::string> lines;
  std::istringstream in(out_);
  for (std::string line; std::getline(in, line);) {
    // With -v a message line begins with its topic, so these prefixes mark the client's own lines.
    if (!line.starts_with("Client ") && !line.starts_with("Subscribed ")) lines.push_back(line);
  }
  return lines;
}

void Subscriber::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  process_.waitForFinished(5000);
  // Picks up the last output, so that Lines still has it after the process has ended.
  out_ += process_.readAllStandardOutput().toStdString();
}

QStringList KeptSession(const QString& id) {
  // -c keeps the session, which needs the fixed id to be found again; QoS 1 makes the broker queue
  // messages for it.
  return {"-c", "-i", id, "-q", "1"};
}

bool OpenKeptSession(int port, const QString& filter, const QString& id) {
  Subscriber session;
  // The destructor ends the client on return, while the session stays with the broker.
  return session.Start(port, filter, KeptSession(id));
}

std::string Retained(int port, const QString& topic, const QStringList& extra) {
  QProcess sub;
  sub.start(MOSQUITTO_SUB_BINARY, QStringList{"-h", "127.0.0.1", "-p", QString::number(port), "-t",
                                              topic, "-C", "1", "-W", "3"} +
                                      extra);
  sub.waitForFinished(10000);
  std::string text = sub.readAllStandardOutput().toStdString();
  // Removes only the newline the client adds: the payload "a\n" arrives as "a\n\n" and is returned
  // as "a\n".
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

bool Publish(int port, const QString& topic, const QByteArray& payload, bool retain) {
  QProcess pub;
  QStringList args{"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-q", "1", "-s"};
  if (retain) args << "-r";
  pub.start(MOSQUITTO_PUB_BINARY, args);
  if (!pub.waitForStarted(5000)) return false;
  pub.write(payload);
  // With -s the payload is all of standard input, so the client sends only once this channel is
  // closed.
  pub.closeWriteChannel();
  return pub.waitForFinished(10000) && pub.exitStatus() == QProcess::NormalExit &&
         pub.exitCode() == 0;
}
