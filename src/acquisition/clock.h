#pragma once

// The local clock and sleeping. The program uses SystemClock; tests use a virtual clock so that
// a 3000 ms timeout costs no real time.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current local date-time as an OLE Automation date (days since 30 Dec 1899 00:00).
  virtual double Now() = 0;
  virtual void SleepMs(int ms) = 0;
};

class SystemClock final : public Clock {
 public:
  double Now() override;
  void SleepMs(int ms) override;
};
