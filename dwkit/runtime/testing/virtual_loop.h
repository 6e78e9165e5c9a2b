// A loop in virtual time for tests: nothing runs until the test turns the loop, and time moves
// only when the test advances it, so a 600 s timer costs microseconds.
//
// clang-format off
//   dw::rt::testing::VirtualLoop loop;
//   loop.setInterval(60000, [&] { ++ticks; });
//   loop.advance(600000);   // ten ticks, each at its own virtual deadline
//   loop.runUntilIdle();    // posted tasks and callbacks due now, until none is left
// clang-format on
//
// The thread that turns the loop is its loop thread; `post()` is safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dwkit/runtime/loop/loop.h"

namespace dw::rt::testing {

class VirtualLoop : public Loop {
 public:
  // 2026-01-01T00:00:00Z: the wall clock that `nowMs()` starts from unless told otherwise.
  static constexpr std::int64_t DEFAULT_START_MS = 1767225600000;

  explicit VirtualLoop(std::shared_ptr<DebugOutput> debug = nullptr,
                       std::int64_t startMs = DEFAULT_START_MS);
  ~VirtualLoop() override;

  void post(std::function<void()> task) override;
  // The start time plus the virtual time elapsed.
  std::int64_t nowMs() const override { return m_startMs + m_elapsedMs; }

  // Runs posted tasks and callbacks due at the current virtual time, including those they queue,
  // until none is left. Time does not move.
  void runUntilIdle();

  // Both throw InvalidOperationError when called from inside a task or callback of this loop.

  // Moves virtual time forward by `ms` (negative throws InvalidArgumentError), stopping at each
  // deadline on the way to run what is due there, then runs until idle at the end time.
  void advance(std::int64_t ms);

  // Virtual milliseconds since construction.
  std::int64_t elapsedMs() const { return m_elapsedMs; }
  // Posted tasks not yet run.
  std::size_t pendingTaskCount() const { return queuedTaskCount(); }

 protected:
  std::int64_t monotonicMs() const override { return m_elapsedMs; }

 private:
  void runUntilIdleUnguarded();

  std::int64_t m_startMs;
  std::int64_t m_elapsedMs = 0;
  bool m_turning = false;
};

}  // namespace dw::rt::testing
