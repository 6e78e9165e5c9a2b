#include "dwkit/runtime/testing/virtual_loop.h"

#include <algorithm>

#include "dwkit/runtime/errors.h"

namespace dw::rt::testing {

VirtualLoop::VirtualLoop(std::shared_ptr<DebugOutput> debug, std::int64_t startMs)
    : Loop(std::move(debug)), m_startMs(startMs) {}

void VirtualLoop::post(std::function<void()> task) {
  enqueueTask(std::move(task));
}

void VirtualLoop::runUntilIdle() {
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
  const std::int64_t end = m_elapsedMs + ms;
  runUntilIdle();
  for (std::int64_t next = nextDeadline(); next >= 0 && next <= end; next = nextDeadline()) {
    m_elapsedMs = std::max(m_elapsedMs, next);
    runUntilIdle();
  }
  m_elapsedMs = end;
  runUntilIdle();
}

}  // namespace dw::rt::testing
