// Test-only access to the fallback poller's timer tick, for tests on a real loop that cannot
// wait a whole polling period. Not part of the poller's interface.
#pragma once

#include "dwkit/sync/event_poller.h"

namespace dw::sync::internal {

struct EventPollerTestAccess {
  // Runs one tick of the poll timer now, as the timer would.
  static void tick(EventPoller& poller) { poller.onTick(); }
};

}  // namespace dw::sync::internal
