#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "acquisition/serial_port_driver.h"

namespace {

// A pseudo-terminal whose master side plays the meter; the driver opens the terminal side.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    if (const char* name = ptsname(master_)) path_ = name;
  }
  ~Pty() { HangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& Path() const { return path_; }
  void Send(const std::string& text) {
    ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string Receive() {
    char buffer[64];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// The driver is used on a QThread, as the acquisition thread uses it.
void OnQThread(const std::function<void()>& body) {
  std::unique_ptr<QThread> thread(QThread::create(body));
  thread->start();
  thread->wait();
}

class SerialPortDriverTest : public ::testing::Test {
 protected:
  void Open() {
    ASSERT_FALSE(pty.Path().empty());
    ASSERT_EQ(driver.OpenByDescription("Induvantix USB", handle), FtOk);
    ASSERT_EQ(driver.SetTimeouts(handle, 3000, 3000), FtOk);
  }

  std::string ReadLine() {
    std::string line;
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    while (driver.Read(handle, byte, received) == FtOk && received == 1) {
      line += static_cast<char>(byte);
      if (byte == '\n') break;
    }
    return line;
  }

  void HangUpAfterAnAnswer();
  void ReadFlood();

  Pty pty;
  SerialPortDriver driver{pty.Path()};
  FtHandle handle = 0;
};

TEST_F(SerialPortDriverTest, HangUpAfterAnAnswerFailsTheNextWriteAndStatusAtOnce) {
  OnQThread([&] {
    HangUpAfterAnAnswer();
    driver.Close(handle);
  });
}

void SerialPortDriverTest::HangUpAfterAnAnswer() {
  Open();
  std::uint32_t written = 0;
  ASSERT_EQ(driver.Write(handle, 'T', written), FtOk);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(pty.Receive(), "T");
  pty.Send("4711A 00000111\r\n+1,00 mT\r\n");
  EXPECT_EQ(ReadLine(), "4711A 00000111\r\n");
  EXPECT_EQ(ReadLine(), "+1,00 mT\r\n");

  pty.HangUp();
  // The port reports the hang-up but no error: the write must not wait out its timeout.
  EXPECT_EQ(driver.Write(handle, 'T', written), FtIoError);
  EXPECT_EQ(written, 0u);
  std::uint8_t byte = 0;
  std::uint32_t received = 0;
  EXPECT_EQ(driver.Read(handle, byte, received), FtIoError);
  std::uint32_t rx = 0, tx = 0, events = 0;
  EXPECT_NE(driver.GetStatus(handle, rx, tx, events), FtOk);
}

// A handle the driver did not give out, or gave out and then closed, is refused by every call.
TEST_F(SerialPortDriverTest, EveryCallRefusesAHandleThatIsNotOpen) {
  OnQThread([&] {
    Open();
    const FtHandle open = handle;
    std::uint8_t byte = 0;
    std::uint32_t count = 0, rx = 0, tx = 0, events = 0;
    for (const FtHandle bad : {open + 1, open}) {
      if (bad == open) {
        ASSERT_EQ(driver.Close(open), FtOk);
      }
      SCOPED_TRACE(bad == open ? "closed" : "never given");
      EXPECT_EQ(driver.ResetDevice(bad), FtInvalidHandle);
      EXPECT_EQ(driver.SetDataCharacteristics(bad, 8, 0, 0), FtInvalidHandle);
      EXPECT_EQ(driver.SetBaudRate(bad, 9600), FtInvalidHandle);
      EXPECT_EQ(driver.SetFlowControl(bad, 0, 0, 0), FtInvalidHandle);
      EXPECT_EQ(driver.SetTimeouts(bad, 1, 1), FtInvalidHandle);
      EXPECT_EQ(driver.Read(bad, byte, count), FtInvalidHandle);
      EXPECT_EQ(driver.Write(bad, 'T', count), FtInvalidHandle);
      EXPECT_EQ(driver.GetStatus(bad, rx, tx, events), FtInvalidHandle);
      EXPECT_EQ(driver.Purge(bad, 3), FtInvalidHandle);
    }
  });
}

TEST_F(SerialPortDriverTest, InputBeyondItsBufferWaitsOutsideTheProgram) {
  OnQThread([&] {
    ReadFlood();
    driver.Close(handle);
  });
}

void SerialPortDriverTest::ReadFlood() {
  Open();
  // Far more than the driver keeps, sent at once: what the driver holds stays bounded, and every
  // byte arrives once, in order.
  std::string sent;
  for (int i = 0; sent.size() < 16000; ++i) sent += std::to_string(i) + "\r\n";
  // The terminal holds only a few kilobytes: the meter's side writes while the driver reads.
  std::thread meter([&] { pty.Send(sent); });
  std::string got;
  std::uint32_t mostWaiting = 0;
  while (got.size() < sent.size()) {
    std::uint8_t byte = 0;
    std::uint32_t received = 0;
    ASSERT_EQ(driver.Read(handle, byte, received), FtOk);
    ASSERT_EQ(received, 1u);
    got += static_cast<char>(byte);
    std::uint32_t rx = 0, tx = 0, events = 0;
    ASSERT_EQ(driver.GetStatus(handle, rx, tx, events), FtOk);
    mostWaiting = std::max(mostWaiting, rx);
  }
  meter.join();
  EXPECT_EQ(got, sent);
  EXPECT_LE(mostWaiting, 4096u);
}

}  // namespace
