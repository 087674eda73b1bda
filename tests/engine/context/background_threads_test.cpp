#include "engine/context/background_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bk::context {
namespace {

using namespace std::chrono_literals;

// Waits for the stop request the way the engine's threads do: on a condition
// variable woken by the stop token.
void wait_for_stop(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any changed;
  std::unique_lock lock(mutex);
  changed.wait(lock, stop, [] { return false; });
}

TEST(BackgroundThreads, ShutdownStopsAndJoinsEveryThreadAndRefusesNewOnes) {
  std::atomic<int> stopped{0};
  BackgroundThreads threads;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads.start([&](std::stop_token stop) {
      wait_for_stop(stop);
      std::this_thread::sleep_for(20ms);  // still working when the stop is asked for
      ++stopped;
    }));
  }
  threads.shutdown();
  EXPECT_EQ(stopped.load(), 3);  // joined: every body has returned
  EXPECT_EQ(threads.size(), 0u);
  EXPECT_FALSE(threads.start([&](std::stop_token) { ++stopped; }));
  EXPECT_EQ(stopped.load(), 3);
}

// Whoever started a thread may join it when it ends in time; one that does not
// is left to the set, which joins it at shutdown.
TEST(BackgroundThreads, AThreadIsJoinedByItsStarterOrLeftToTheSet) {
  BackgroundThreads threads;
  auto quick = threads.start([](std::stop_token) {});
  ASSERT_TRUE(quick);
  EXPECT_TRUE(threads.join_within(*quick, 10s));
  std::atomic<bool> stopped{false};
  auto slow = threads.start([&](std::stop_token stop) {
    wait_for_stop(stop);
    stopped = true;
  });
  ASSERT_TRUE(slow);
  EXPECT_FALSE(threads.join_within(*slow, 10ms));
  EXPECT_EQ(threads.size(), 1u);
  threads.shutdown();
  EXPECT_TRUE(stopped.load());
}

// Threads that finished do not pile up: each start joins them.
TEST(BackgroundThreads, FinishedThreadsAreJoinedWhenTheNextStarts) {
  BackgroundThreads threads;
  bool alone = false;
  for (int i = 0; i < 5000 && !alone; ++i) {
    ASSERT_TRUE(threads.start([](std::stop_token) {}));
    alone = threads.size() == 1;  // every earlier one was joined
    if (!alone) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(alone);
}

}  // namespace
}  // namespace bk::context
