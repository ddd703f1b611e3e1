#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (logout, shutdown, Ctrl+C) into a call on the main thread: the
// handler only writes the signal's number into a pipe that the event loop watches. Only the first
// of a process that is alive gets the signals; the default actions come back when it goes.
class StopSignals : public QObject {
  Q_OBJECT
 public:
  explicit StopSignals(std::function<void(int signal)> onSignal);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::function<void(int)> onSignal_;
  QSocketNotifier* notifier_ = nullptr;
};
