// Timers and tasks of the Loop interface, on the virtual-time loop; Timer objects.
#include "dwkit/runtime/loop/loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/captured_debug_output.h"
#include "dwkit/runtime/testing/virtual_loop.h"
#include "dwkit/runtime/loop/timer.h"

namespace dw::rt {
namespace {

using testing::CapturedDebugOutput;
using ::testing::ElementsAre;
using testing::VirtualLoop;

class VirtualLoopTest : public ::testing::Test {
 protected:
  std::shared_ptr<CapturedDebugOutput> m_debug = std::make_shared<CapturedDebugOutput>();
  VirtualLoop m_loop{m_debug};
  std::vector<std::string> m_log;

  std::function<void()> note(std::string what) {
    return [this, what] { m_log.push_back(what + "@" + std::to_string(m_loop.elapsedMs())); };
  }
};

TEST_F(VirtualLoopTest, NothingRunsInsideTheCallThatQueuedIt) {
  m_loop.post(note("task"));
  m_loop.setTimeout(0, note("timeout"));
  EXPECT_TRUE(m_log.empty());
  m_loop.runUntilIdle();
  EXPECT_THAT(m_log, ElementsAre("task@0", "timeout@0"));
}

TEST_F(VirtualLoopTest, OrdersByDeadlineThenStartOrder) {
  m_loop.setTimeout(20, note("a"));
  m_loop.setTimeout(10, note("b"));
  m_loop.setTimeout(20, note("c"));
  m_loop.setInterval(10, note("i"));
  m_loop.setTimeout(10, note("d"));
  m_loop.advance(20);
  EXPECT_THAT(m_log, ElementsAre("b@10", "i@10", "d@10", "a@20", "c@20", "i@20"));
}

TEST_F(VirtualLoopTest, RepeatingCallbackFirstTicksOnePeriodAfterStart) {
  m_loop.advance(5);
  m_loop.setInterval(60000, note("tick"));
  m_loop.advance(59999);
  EXPECT_TRUE(m_log.empty());
  m_loop.advance(1);
  m_loop.advance(120000);
  EXPECT_THAT(m_log, ElementsAre("tick@60005", "tick@120005", "tick@180005"));
}

TEST_F(VirtualLoopTest, SixHundredSecondTimerInVirtualTime) {
  int ticks = 0;
  m_loop.setInterval(600000, [&] { ++ticks; });
  m_loop.advance(6 * 3600 * 1000);
  EXPECT_EQ(ticks, 36);
  EXPECT_EQ(m_loop.nowMs(), VirtualLoop::DEFAULT_START_MS + 6 * 3600 * 1000);
}

TEST_F(VirtualLoopTest, CancelInsideOwnCallbackStopsFurtherCalls) {
  int ticks = 0;
  CallbackId id = 0;
  id = m_loop.setInterval(100, [&] {
    ++ticks;
    EXPECT_TRUE(m_loop.cancel(id));
  });
  m_loop.advance(1000);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(m_loop.cancel(id));
  EXPECT_EQ(m_loop.pendingCallbackCount(), 0u);
}

TEST_F(VirtualLoopTest, ZeroDelayTimeoutStartedInsideACallbackWaitsForTheNextPass) {
  m_loop.setTimeout(10, [&] {
    m_loop.setTimeout(0, note("inner"));
    m_log.push_back("outer");
  });
  m_loop.advance(10);
  EXPECT_THAT(m_log, ElementsAre("outer", "inner@10"));
}

TEST_F(VirtualLoopTest, EscapedExceptionIsLoggedAndTheLoopGoesOn) {
  m_loop.post([] { throw IoError("disk gone"); });
  m_loop.post(note("after task"));
  m_loop.setInterval(10, [] { throw std::runtime_error("boom"); });
  m_loop.setTimeout(15, note("after timer"));
  m_loop.advance(20);
  EXPECT_THAT(m_log, ElementsAre("after task@0", "after timer@15"));
  EXPECT_THAT(m_debug->lines(), ElementsAre("IoError: disk gone", "Error: boom", "Error: boom"));
}

TEST_F(VirtualLoopTest, PostFromAnotherThreadRunsOnTheTurningThread) {
  std::thread::id ranOn;
  std::thread poster([&] { m_loop.post([&] { ranOn = std::this_thread::get_id(); }); });
  poster.join();
  m_loop.runUntilIdle();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(VirtualLoopTest, BadArgumentsAndNestedTurnsAreRefused) {
  m_loop.post([&] { m_loop.runUntilIdle(); });
  m_loop.post([&] { m_loop.advance(1); });
  m_loop.runUntilIdle();
  EXPECT_THAT(m_debug->lines(),
              ElementsAre("InvalidOperationError: VirtualLoop is already turning.",
                          "InvalidOperationError: VirtualLoop is already turning."));
  EXPECT_THROW(m_loop.advance(-1), InvalidArgumentError);
  EXPECT_THROW(m_loop.post(nullptr), InvalidArgumentError);
  EXPECT_THROW(m_loop.setTimeout(1, nullptr), InvalidArgumentError);
}

TEST_F(VirtualLoopTest, TimerTicksOnePeriodAfterEachStart) {
  Timer timer(m_loop, 1000, note("tick"));
  timer.start();
  timer.start();  // already running: one rhythm
  m_loop.advance(2500);
  timer.stop();
  EXPECT_FALSE(timer.running());
  m_loop.advance(5000);
  timer.start();
  m_loop.advance(1000);
  EXPECT_THAT(m_log, ElementsAre("tick@1000", "tick@2000", "tick@8500"));
  EXPECT_EQ(timer.currentCount(), 3);
  timer.reset();
  EXPECT_EQ(timer.currentCount(), 0);
  EXPECT_FALSE(timer.running());
}

TEST_F(VirtualLoopTest, TimerStopInsideOwnTick) {
  std::unique_ptr<Timer> timer;
  timer = std::make_unique<Timer>(m_loop, 100, [&] {
    m_log.push_back("tick");
    timer->stop();
  });
  timer->start();
  m_loop.advance(1000);
  EXPECT_THAT(m_log, ElementsAre("tick"));
}

TEST_F(VirtualLoopTest, TimerRestartInsideOwnTickStartsANewPeriod) {
  std::unique_ptr<Timer> timer;
  timer = std::make_unique<Timer>(m_loop, 100, [&] {
    m_log.push_back("tick@" + std::to_string(m_loop.elapsedMs()));
    if (timer->currentCount() == 1) {
      timer->stop();
      timer->start();
    }
  });
  timer->start();
  m_loop.advance(300);
  EXPECT_THAT(m_log, ElementsAre("tick@100", "tick@200", "tick@300"));
  EXPECT_EQ(m_loop.pendingCallbackCount(), 1u);
}

TEST_F(VirtualLoopTest, TimerDestroyedInsideOwnTickNeverTicksAgain) {
  std::unique_ptr<Timer> timer;
  int ticks = 0;
  timer = std::make_unique<Timer>(m_loop, 100, [&] {
    ++ticks;
    timer.reset();
  });
  timer->start();
  m_loop.advance(1000);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(m_loop.pendingCallbackCount(), 0u);
}

TEST(VirtualLoop, DestructionDropsPendingWorkEvenWhenItsCapturesPost) {
  auto token = std::make_shared<int>(0);
  {
    VirtualLoop loop;
    // A capture that posts from its destructor, as a dying owner might.
    struct PostsOnDeath {
      VirtualLoop* loop;
      std::shared_ptr<int> token;
      ~PostsOnDeath() {
        if (loop) {
          loop->post([t = token] {});
        }
      }
    };
    auto posting = std::make_shared<PostsOnDeath>(PostsOnDeath{&loop, token});
    loop.post([posting] {});
    loop.setInterval(10, [posting] {});
    posting.reset();
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(Timer, DestroyingStopsAndOutlivingTheLoopIsHarmless) {
  auto loop = std::make_unique<VirtualLoop>();
  int ticks = 0;
  {
    Timer timer(*loop, 10, [&] { ++ticks; });
    timer.start();
  }
  loop->advance(100);
  EXPECT_EQ(ticks, 0);
  EXPECT_EQ(loop->pendingCallbackCount(), 0u);

  Timer survivor(*loop, 10, [&] { ++ticks; });
  survivor.start();
  loop.reset();
  survivor.stop();
  survivor.start();
  EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace dw::rt
