#pragma once

#include <QByteArray>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/sample.h"
#include "ftdi_driver.h"
#include "mqtt/reading_payload.h"

struct PublishOptions;
class ReadingSubscriber;

// What a remote meter has refused so far, for the user.
struct RemoteMeterReport {
  long long dropped = 0;   // messages dropped: unreadable, contradicting the status, out of order
  std::string lastReason;  // why the latest one was dropped
};

// A meter that another instance publishes to a broker, behind the driver calls: it answers the
// meter's line protocol from the readings and the retained status it receives, and never sends
// anything to the broker. Each reading received answers one request, in the order received
// (the bounded queue lets the oldest go when nobody polls; the first after an open answers two); a
// request with no reading waiting gets no answer, as from a silent meter. The device is there while
// the broker link is up and the status says online, and until the readings received before that
// have been answered; after it, reads and the status query fail as for an unplugged meter. The
// status line carries the serial's first four characters and the probe, range, AC and battery of
// the latest status. Messages that do not read, a status for another number of axes, a reading
// before any status and readings older than the one before are dropped and counted.
class RemoteMeterDriver final : public FtdiDriver {
 public:
  // Readings kept until a request takes them: a full live record's worth.
  static constexpr std::size_t QueueReadings = 21600;

  // meter: the published name, as "sim-3"; where: the topic and broker, for the user's messages.
  RemoteMeterDriver(std::string meter, std::string where);
  ~RemoteMeterDriver() override;

  // Subscribes at the broker of options (a thread of its own); false, with the reason, when the
  // options cannot be used.
  bool Subscribe(const PublishOptions& options, std::string& error);

  // The subscriber's messages and link; any thread.
  void TakeReading(const QByteArray& payload);
  void TakeStatus(const QByteArray& payload);
  void TakeLink(bool up, const std::string& reason);

  RemoteMeterReport Report() const;

  FtStatus CountDevices(std::uint32_t& count) override;
  FtStatus CreateDeviceInfoList(std::uint32_t& count) override;
  FtStatus GetDeviceInfoList(std::uint32_t& count) override;
  FtStatus OpenByDescription(const char* description, FtHandle& handle) override;
  FtStatus ResetDevice(FtHandle handle) override;
  FtStatus SetDataCharacteristics(FtHandle handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
  FtStatus SetBaudRate(FtHandle handle, std::uint32_t baud) override;
  FtStatus SetFlowControl(FtHandle handle, std::uint16_t flow, std::uint8_t xon,
                          std::uint8_t xoff) override;
  FtStatus SetTimeouts(FtHandle handle, std::uint32_t readMs, std::uint32_t writeMs) override;
  FtStatus Read(FtHandle handle, std::uint8_t& byte, std::uint32_t& received) override;
  FtStatus Write(FtHandle handle, std::uint8_t byte, std::uint32_t& written) override;
  FtStatus GetStatus(FtHandle handle, std::uint32_t& rxQueue, std::uint32_t& txQueue,
                     std::uint32_t& events) override;
  FtStatus Purge(FtHandle handle, std::uint32_t mask) override;
  FtStatus Close(FtHandle handle) override;

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Received {
    TSample sample;
    std::string statusLine;  // the status when it arrived
  };

  // Under the lock.
  bool Present() const;
  bool Usable(FtHandle handle) const { return handle != 0 && handle == openHandle_ && Present(); }
  std::string AbsenceText() const;
  void Drop(const std::string& reason);
  void ClearAnswer();

  const std::string meter_;
  const std::string where_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  bool linkUp_ = false;
  std::string linkReason_;
  std::optional<MeterStatus> status_;
  int axes_ = 0;            // of the first status that named them; 0 until then
  std::string statusLine_;  // of the latest status
  std::deque<Received> readings_;
  std::optional<double> lastTime_;
  FtHandle openHandle_ = 0;
  FtHandle lastHandle_ = 0;
  std::string answer_;  // bytes of the answer being read
  std::size_t answerAt_ = 0;
  bool requested_ = false;
  // The first reading answered after an open or a purge is answered twice: the meter object that
  // reads it learns the probe only from it, and shows it without recording it.
  bool answerTwice_ = true;
  Time statusLineDue_;
  std::uint32_t readTimeoutMs_ = 3000;
  RemoteMeterReport report_;
  // Last, so that it goes first: its thread calls into the members above.
  std::unique_ptr<ReadingSubscriber> subscriber_;
};
