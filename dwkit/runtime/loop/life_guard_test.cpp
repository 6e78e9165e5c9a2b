/*
 * Checks that callbacks and tokens taken from a guard expire when it is renewed or destroyed, and
 * that releaseLater puts off a destruction until the loop runs.
 */
#include "dwkit/runtime/loop/life_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::rt {
namespace {

TEST(LifeGuard, BoundCallbacksStopWhenTheGuardDiesOrIsRenewed) {
  int calls = 0;
  std::function<void()> bound;
  std::function<int(int)> doubled;
  LifeToken token;
  {
    LifeGuard guard;
    token = guard.token();
    bound = guard.bind([&calls] { ++calls; });
    doubled = guard.bind([](int x) { return 2 * x; });
    bound();
    EXPECT_EQ(doubled(4), 8);
    EXPECT_TRUE(token.alive());

    guard.renew();
    bound();
    EXPECT_EQ(doubled(4), 0);  // a dead callback gives a value-initialised result
    EXPECT_FALSE(token.alive());

    std::function<void()> fresh = guard.bind([&calls] { calls += 10; });
    LifeToken freshToken = guard.token();
    fresh();
    EXPECT_TRUE(freshToken.alive());
    // Replaces the token expired by renew with a live one, so the last check on it tests the
    // guard's death.
    token = freshToken;
  }
  bound();
  // One from the first call and ten from the fresh callback; the calls after renew and after the
  // guard's death add nothing.
  EXPECT_EQ(calls, 11);
  EXPECT_FALSE(token.alive());
  EXPECT_FALSE(LifeToken().alive());
}

TEST(LifeGuard, ReleaseLaterDestroysOnALaterLoopTurn) {
  testing::TestRuntime runtime;
  auto watched = std::make_shared<int>(7);
  std::weak_ptr<int> weak = watched;
  releaseLater(std::move(watched));
  EXPECT_FALSE(weak.expired());  // never inside the caller's stack
  runtime.loop().runUntilIdle();
  EXPECT_TRUE(weak.expired());

  auto owned = std::make_unique<int>(3);
  // Takes the unique_ptr overload, which converts to a shared pointer first.
  releaseLater(std::move(owned));
  releaseLater(std::shared_ptr<void>());  // null: nothing happens
  runtime.loop().runUntilIdle();
}

}  // namespace
}  // namespace dw::rt
