// The libuv loop with real time: a few milliseconds of timers, tasks from other threads,
// escaped exceptions. No timing assertions beyond order.
#include "dwkit/runtime/loop/uv_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <uv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/captured_debug_output.h"
#include "dwkit/runtime/loop/timer.h"

namespace dw::rt {
namespace {

using testing::CapturedDebugOutput;
using ::testing::UnorderedElementsAre;

TEST(UvLoop, RealTimersRunInDeadlineOrder) {
  UvLoop loop;
  std::vector<std::string> log;
  loop.setTimeout(6, [&] { log.push_back("six"); });
  loop.setTimeout(2, [&] { log.push_back("two"); });
  loop.setTimeout(2, [&] { log.push_back("two again"); });
  int ticks = 0;
  std::unique_ptr<Timer> timer;
  timer = std::make_unique<Timer>(loop, 1, [&] {
    ++ticks;
    if (ticks >= 3 && log.size() == 3) {
      timer->stop();
      loop.stop();
    }
  });
  timer->start();
  std::int64_t before = loop.nowMs();
  loop.run();
  EXPECT_THAT(log, ::testing::IsSupersetOf({"two", "two again", "six"}));
  EXPECT_LT(std::find(log.begin(), log.end(), "two"), std::find(log.begin(), log.end(), "six"));
  EXPECT_LT(std::find(log.begin(), log.end(), "two"),
            std::find(log.begin(), log.end(), "two again"));
  EXPECT_GE(ticks, 3);
  EXPECT_GE(loop.nowMs(), before);
  EXPECT_EQ(loop.pendingCallbackCount(), 0u);
}

TEST(UvLoop, TasksPostedFromOtherThreadsRunInOrderOnTheLoopThread) {
  UvLoop loop;
  constexpr int COUNT = 1000;
  std::vector<int> seen;
  std::atomic<bool> wrongThread{false};
  const auto loopThread = std::this_thread::get_id();
  std::thread poster([&] {
    for (int i = 0; i < COUNT; ++i) {
      loop.post([&, i] {
        if (std::this_thread::get_id() != loopThread) {
          wrongThread = true;
        }
        seen.push_back(i);
      });
    }
    loop.post([&] { loop.stop(); });
  });
  loop.run();
  poster.join();
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(COUNT));
  for (int i = 0; i < COUNT; ++i) {
    ASSERT_EQ(seen[i], i);
  }
  EXPECT_FALSE(wrongThread);
}

TEST(UvLoop, StopFromAnotherThreadRunsTheTasksThatThreadPostedBefore) {
  UvLoop loop;
  std::atomic<int> phase{0};  // 1: the first task runs; 2: the other thread has posted and stopped
  bool posted = false;
  std::thread other([&] {
    while (phase.load() != 1) {
      std::this_thread::yield();
    }
    loop.post([&] { posted = true; });
    loop.stop();
    phase = 2;
  });
  // The post and the stop come while the loop is inside a batch of tasks.
  loop.post([&] {
    phase = 1;
    while (phase.load() != 2) {
      std::this_thread::yield();
    }
  });
  loop.run();
  other.join();
  EXPECT_TRUE(posted) << "run() returned before a task posted ahead of the stop";
}

TEST(UvLoop, ATimeoutSetAfterLongWorkCountsFromWhenItWasSet) {
  UvLoop loop;
  using Clock = std::chrono::steady_clock;
  Clock::time_point setAt;
  Clock::time_point firedAt;
  loop.post([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // long work on the loop thread
    setAt = Clock::now();
    loop.setTimeout(100, [&] {
      firedAt = Clock::now();
      loop.stop();
    });
  });
  loop.run();
  // A lower bound only (the loop's clock has millisecond steps): the delay must not be eaten
  // by the work that ran before it was set.
  EXPECT_GE(firedAt - setAt, std::chrono::milliseconds(95));
}

TEST(UvLoop, EscapedExceptionIsLoggedAndTheLoopGoesOn) {
  auto debug = std::make_shared<CapturedDebugOutput>();
  UvLoop loop(debug);
  bool after = false;
  loop.post([] { throw InvalidOperationError("bad state"); });
  loop.setTimeout(1, [] { throw 42; });
  loop.setTimeout(3, [&] {
    after = true;
    loop.stop();
  });
  loop.run();
  EXPECT_TRUE(after);
  // Unordered: on a busy machine the 1 ms timer may come due before the loop's first turn.
  EXPECT_THAT(debug->lines(),
              UnorderedElementsAre("InvalidOperationError: bad state", "Error: unknown error"));
}

TEST(UvLoop, StopBeforeRunReturnsAndNativeLoopIsUsable) {
  UvLoop loop;
  loop.stop();
  loop.run();
  uv_idle_t idle;
  uv_idle_init(loop.native(), &idle);
  uv_close(reinterpret_cast<uv_handle_t*>(&idle), nullptr);
  uv_run(loop.native(), UV_RUN_NOWAIT);
  EXPECT_EQ(uv_loop_alive(loop.native()), 1);  // our own wake-up handle stays
}

TEST(UvLoop, QueuedTasksAreDroppedAtDestruction) {
  auto token = std::make_shared<int>(0);
  {
    UvLoop loop;
    loop.post([token] {});
  }
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace dw::rt
