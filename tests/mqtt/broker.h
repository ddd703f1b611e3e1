#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

// A real mosquitto broker on 127.0.0.1 at a free port, with a configuration written into folder
// (anonymous clients allowed unless extraConfig says otherwise). Stopped when destroyed.
class Broker {
 public:
  Broker(const QString& folder, const std::string& extraConfig = "");
  ~Broker();
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // Starts it and waits until it listens; false after 10 s without.
  bool Start();
  // Ends it with SIGTERM (it then saves what it persists) and waits for it.
  void Stop();
  // Kills it (SIGKILL), as a crash would: what it has not saved is lost.
  void Crash();
  // Freezes it (SIGSTOP) or lets it go on (SIGCONT): its connections stay open, but nothing it
  // receives is answered or passed on meanwhile.
  void Pause(bool paused);
  int Port() const { return port_; }
  std::string Log() const;

 private:
  QString folder_;
  int port_;
  QProcess process_;
};

// A port on 127.0.0.1 that nothing listens on at the moment.
int FreePort();

// TLS files made with openssl in folder: ca.crt, a CA; server.crt and server.key, the broker's
// certificate for localhost, signed by it; other-ca.crt, a CA that signed nothing. False when
// openssl fails.
bool MakeTlsFiles(const QString& folder);
// The configuration lines of a broker's TLS listener on port with the files of MakeTlsFiles.
std::string TlsListener(const QString& folder, int port);

// mosquitto_sub with -v on a topic filter: the "topic payload" lines it receives. Waits for the
// broker's acknowledgement of the subscription before it returns from Start.
class Subscriber {
 public:
  ~Subscriber();
  bool Start(int port, const QString& filter, const QStringList& extra = {});
  // The message lines so far (the client's debug lines left out).
  std::vector<std::string> Lines();
  // Waits until a line holds text; false after the timeout.
  bool WaitFor(const std::string& text, int timeoutMs);
  void Stop();

 private:
  QProcess process_;
  std::string out_;
};

// The mosquitto_sub options of a QoS 1 session under client id that the broker keeps while the
// client is away, also across its own restart.
QStringList KeptSession(const QString& id);
// Makes that session on filter and leaves it: from now on the broker keeps for it what it gets,
// for a Subscriber started later with KeptSession(id).
bool OpenKeptSession(int port, const QString& filter, const QString& id);

// The retained message of a topic, empty when there is none (within 3 s); extra: more options
// of mosquitto_sub, as a user and password.
std::string Retained(int port, const QString& topic, const QStringList& extra = {});

// Publishes payload on topic with mosquitto_pub (QoS 1, retained if asked); false when it failed.
bool Publish(int port, const QString& topic, const QByteArray& payload, bool retain = false);
