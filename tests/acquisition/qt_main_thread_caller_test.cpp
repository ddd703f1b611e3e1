/*
 * Checks that RunSync runs a function on the main thread and waits for it, and that Stop ends
 * this. The thread running the test counts as the main one, so it has to process events itself
 * while a worker waits.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "acquisition/qt_main_thread_caller.h"

namespace {

using namespace std::chrono_literals;

class QtMainThreadCallerTest : public ::testing::Test {
 protected:
  // Serves queued calls until done becomes true.
  void ServeUntil(const std::atomic<bool>& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done && std::chrono::steady_clock::now() < until) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(1ms);
    }
  }

  // QCoreApplication keeps references to argc and argv, so they are declared before app and
  // outlive it.
  int argc = 1;
  char name[16] = "caller_test";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  QtMainThreadCaller caller;
};

TEST_F(QtMainThreadCallerTest, CallFromTheMainThreadRunsInline) {
  bool ran = false;
  // No events are processed here, so a queued call could never have run.
  EXPECT_TRUE(caller.RunSync([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST_F(QtMainThreadCallerTest, CallFromAnotherThreadRunsOnTheMainThreadAndWaits) {
  const auto mainId = std::this_thread::get_id();
  std::thread::id ranOn;
  std::atomic<bool> done{false};
  bool result = false;
  std::thread worker([&] {
    result = caller.RunSync([&] { ranOn = std::this_thread::get_id(); });
    done = true;
  });
  // Must come before join: the worker waits for a call that only this thread can serve.
  ServeUntil(done);
  worker.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(ranOn, mainId);
}

TEST_F(QtMainThreadCallerTest, StopReleasesAWaitingCallAndDropsItAndLaterCalls) {
  std::atomic<bool> ran{false};
  std::atomic<bool> done{false};
  bool result = true;
  std::thread worker([&] {
    result = caller.RunSync([&] { ran = true; });
    done = true;
  });
  // Gives the worker time to enter RunSync; its call stays queued because no events are processed.
  std::this_thread::sleep_for(50ms);
  caller.Stop();
  const auto start = std::chrono::steady_clock::now();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_FALSE(result);
  // Would run the call if it were still queued, so ran staying false shows it was dropped.
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);

  EXPECT_FALSE(caller.RunSync([&] { ran = true; }));
  std::thread late([&] { result = caller.RunSync([&] { ran = true; }); });
  late.join();
  EXPECT_FALSE(result);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
