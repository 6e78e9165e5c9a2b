// Test-only access to the sync engine's private members. Not part of the engine's interface.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "dwkit/sync/sync_engine.h"

namespace dw::sync::internal {

struct SyncEngineTestAccess {
  // `trace` is told the name of each lifecycle operation that the engine calls while it is
  // still a stand-in ("synchronize", "abort", "checkPushAvailability", "settleDirectoryHandles").
  static void traceStubs(SyncEngine& engine, std::function<void(std::string_view)> trace) {
    engine.m_stubTrace = std::move(trace);
  }
  static bool directoryStatusSynchronized(const SyncEngine& engine) {
    return engine.directoryStatusSynchronized();
  }
  static void setDirectoryStatusSynchronized(SyncEngine& engine, bool value) {
    engine.setDirectoryStatusSynchronized(value);
  }
  static SyncRoot& root(SyncEngine& engine) { return engine.m_root; }
};

}  // namespace dw::sync::internal
