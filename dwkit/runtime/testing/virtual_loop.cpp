/*
 * Turns the inherited loop by hand against a counter of elapsed milliseconds. The two public ways
 * to turn it take the same guard and share one unguarded routine, because a guarded call from
 * within advance() would be refused as nested.
 */
#include "dwkit/runtime/testing/virtual_loop.h"

#include <algorithm>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt::testing {

VirtualLoop::VirtualLoop(std::shared_ptr<DebugOutput> debug, std::int64_t startMs)
    : Loop(std::move(debug)), m_startMs(startMs) {}

VirtualLoop::~VirtualLoop() {
  discardPending();
}

void VirtualLoop::post(std::function<void()> task) {
  enqueueTask(std::move(task));
}

namespace {

// Marks the loop as turning for one scope, refusing a nested turn.
class TurnGuard {
 public:
  // A refused nested turn throws before setting the flag, and its destructor does not run, so the
  // outer turn's flag stays set.
  explicit TurnGuard(bool& turning) : m_turning(turning) {
    if (m_turning) {
      throw InvalidOperationError("VirtualLoop is already turning.");
    }
    m_turning = true;
  }
  ~TurnGuard() { m_turning = false; }
  TurnGuard(const TurnGuard&) = delete;
  TurnGuard& operator=(const TurnGuard&) = delete;

 private:
  bool& m_turning;
};

}  // namespace

void VirtualLoop::runUntilIdle() {
  TurnGuard guard(m_turning);
  runUntilIdleUnguarded();
}

void VirtualLoop::runUntilIdleUnguarded() {
  // Tasks and callbacks can queue each other, so only a pass that ran neither ends the loop. A
  // negative deadline counts as none.
  for (;;) {
    bool ran = runPostedTasks();
    std::int64_t next = nextDeadline();
    if (next >= 0 && next <= m_elapsedMs) {
      runDueCallbacks(m_elapsedMs);
      ran = true;
    }
    if (!ran) {
      return;
    }
  }
}

void VirtualLoop::advance(std::int64_t ms) {
  if (ms < 0) {
    throw InvalidArgumentError("Virtual time cannot go back.");
  }
  TurnGuard guard(m_turning);
  const std::int64_t end = m_elapsedMs + ms;
  runUntilIdleUnguarded();
  for (std::int64_t next = nextDeadline(); next >= 0 && next <= end; next = nextDeadline()) {
    // With deadlines at 100 and 200, advance(250) stops at both and ends at 250. The max keeps a
    // deadline already past from moving time back.
    m_elapsedMs = std::max(m_elapsedMs, next);
    runUntilIdleUnguarded();
  }
  m_elapsedMs = end;
  runUntilIdleUnguarded();
}

}  // namespace dw::rt::testing
