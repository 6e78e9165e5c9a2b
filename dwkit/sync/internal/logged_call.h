// Runs a call whose failure must not cut short the engine's own steps (a listener's exception
// out of an event sent on the engine or on a file handle, a coalesced configuration write):
// the exception is logged at ERROR through the sync logger, as its stack trace, and goes no
// further.
//
//   internal::loggedCall([&] { handle->dispatchEvent(copy); });
#pragma once

#include <exception>
#include <utility>

#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync::internal {

// Runs `call`; false when it threw (the exception logged).
template <class F>
bool loggedCall(F&& call) noexcept {
  try {
    std::forward<F>(call)();
    return true;
  } catch (...) {
    try {
      SyncEngineLogger::error(std::current_exception());
    } catch (...) {
      // A logger that fails has nowhere left to report to.
    }
    return false;
  }
}

}  // namespace dw::sync::internal
