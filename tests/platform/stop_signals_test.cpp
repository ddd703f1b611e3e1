#include "platform/stop_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <vector>

namespace {

class StopSignalsTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  int argc_ = 1;
  char name_[16] = "stop_signals";
  char* argv_[2] = {name_, nullptr};
};

// The handler only passes the signal on: the call comes from the event loop, once per signal, and
// a signal outside the set keeps its default action.
TEST_F(StopSignalsTest, SignalsOfTheSetArriveThroughTheEventLoop) {
  QCoreApplication app(argc_, argv_);
  std::vector<int> received;
  {
    StopSignals stop(StopSignalSet::TerminateAndInterrupt, [&](int signal) {
      received.push_back(signal);
      if (received.size() == 2) QCoreApplication::exit(128 + signal);
    });
    std::raise(SIGTERM);
    std::raise(SIGINT);
    EXPECT_TRUE(received.empty());
    // Only the first of a process gets the signals.
    StopSignals second(StopSignalSet::AnyEnd, [&](int) { received.push_back(0); });
    EXPECT_EQ(QCoreApplication::exec(), 128 + SIGINT);
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));
  }
  // The default action is back once it is gone.
  EXPECT_EXIT(std::raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
}

// A watcher that is gone leaves no descriptor of its own behind, and the next one of the process
// gets the signals as the first did.
TEST_F(StopSignalsTest, AWatcherThatIsGoneLeavesNoDescriptorOpen) {
  QCoreApplication app(argc_, argv_);
  const auto openDescriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = openDescriptors();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int received = 0;
    {
      StopSignals stop(StopSignalSet::TerminateAndInterrupt, [&](int) {
        ++received;
        QCoreApplication::exit(0);
      });
      std::raise(SIGTERM);
      QCoreApplication::exec();
    }
    EXPECT_EQ(received, 1);
    EXPECT_EQ(openDescriptors(), before);
  }
}

// A process that has done its work may ask for the signals to be ignored, also once the object is
// gone: none of the set is passed on or counted towards an end at once any more, and a signal
// outside the set still ends the process.
TEST_F(StopSignalsTest, IgnoredFromNowMeansIgnoredAlsoAfterwards) {
  for (const StopSignalSet set : {StopSignalSet::TerminateAndInterrupt, StopSignalSet::AnyEnd}) {
    EXPECT_EXIT(
        {
          QCoreApplication app(argc_, argv_);
          int received = 0;
          {
            StopSignals stop(set, [&](int) { ++received; }, {2, "", ""});
            std::raise(SIGTERM);
            stop.IgnoreFromNow();
            for (int i = 0; i < 3; ++i) std::raise(SIGINT);
            QCoreApplication::processEvents();
          }
          std::raise(SIGTERM);
          std::raise(SIGINT);
          if (set == StopSignalSet::AnyEnd) {
            for (const int signal : {SIGHUP, SIGQUIT, SIGPIPE}) std::raise(signal);
          }
          std::exit(received == 1 ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
  }
  EXPECT_EXIT(
      {
        QCoreApplication app(argc_, argv_);
        {
          StopSignals stop(StopSignalSet::TerminateAndInterrupt, [](int) {});
          stop.IgnoreFromNow();
        }
        std::raise(SIGHUP);
        std::exit(7);
      },
      testing::KilledBySignal(SIGHUP), "");
}

TEST_F(StopSignalsTest, TheWiderSetAlsoTakesHangUpQuitAndBrokenPipe) {
  QCoreApplication app(argc_, argv_);
  std::vector<int> received;
  StopSignals stop(StopSignalSet::AnyEnd, [&](int signal) {
    received.push_back(signal);
    if (received.size() == 5) QCoreApplication::quit();
  });
  for (const int signal : {SIGHUP, SIGQUIT, SIGPIPE, SIGTERM, SIGINT}) std::raise(signal);
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(received, (std::vector<int>{SIGHUP, SIGQUIT, SIGPIPE, SIGTERM, SIGINT}));
}

TEST_F(StopSignalsTest, WithoutEndAtOnceEveryRepeatedSignalIsPassedOn) {
  EXPECT_EXIT(
      {
        QCoreApplication app(argc_, argv_);
        int count = 0;
        StopSignals stop(StopSignalSet::TerminateAndInterrupt, [&](int) { ++count; });
        for (int i = 0; i < 5; ++i) std::raise(SIGTERM);
        QCoreApplication::processEvents();
        std::exit(count == 5 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
}

// The count-th signal ends the process in the handler with the message of the moment; a broken
// pipe is not counted.
TEST_F(StopSignalsTest, TheCountthSignalEndsTheProcessAtOnceWithTheMessageOfTheMoment) {
  const StopAtOnce atOnce{3, "nothing kept\n", "kept in the file\n"};
  EXPECT_EXIT(
      {
        QCoreApplication app(argc_, argv_);
        StopSignals stop(
            StopSignalSet::AnyEnd, [](int) {}, atOnce);
        for (int i = 0; i < 5; ++i) std::raise(SIGPIPE);
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::ExitedWithCode(128 + SIGINT), "^nothing kept\n$");
  EXPECT_EXIT(
      {
        QCoreApplication app(argc_, argv_);
        StopSignals stop(
            StopSignalSet::AnyEnd, [](int) {}, atOnce);
        std::raise(SIGINT);
        stop.Kept();
        std::raise(SIGINT);
        std::raise(SIGQUIT);
        std::exit(0);
      },
      testing::ExitedWithCode(128 + SIGQUIT), "^kept in the file\n$");
  EXPECT_EXIT(
      {
        QCoreApplication app(argc_, argv_);
        StopSignals stop(
            StopSignalSet::AnyEnd, [](int) {}, atOnce);
        std::raise(SIGINT);
        std::raise(SIGINT);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
