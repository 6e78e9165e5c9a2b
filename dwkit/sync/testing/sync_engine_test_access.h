// Test-only access to the sync engine's private members. Not part of the engine's interface.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "dwkit/sync/sync_engine.h"

namespace dw::sync::internal {

struct SyncEngineTestAccess {
  // `trace` is told the name of each of the engine's operations "synchronize", "abort",
  // "checkPushAvailability" and "syncExtensionStatusHandler" as it is called.
  static void traceStubs(SyncEngine& engine, std::function<void(std::string_view)> trace) {
    engine.m_stubTrace = std::move(trace);
  }
  static bool directoryStatusSynchronized(const SyncEngine& engine) {
    return engine.directoryStatusSynchronized();
  }
  static void setDirectoryStatusSynchronized(SyncEngine& engine, bool value) {
    engine.setDirectoryStatusSynchronized(value);
  }
  static SyncRoot& root(SyncEngine& engine) { return *engine.m_root; }

  // The engine's own per-file operations.
  static void setFileStatus(SyncEngine& engine, const SyncFilePtr& file, std::string_view status,
                            bool write = true) {
    engine.setFileStatus(file, status, write);
  }
  static void setFileStatusUsingPath(SyncEngine& engine, std::string_view path,
                                     std::string_view status, bool write = true) {
    engine.setFileStatusUsingPath(path, status, write);
  }
  static void setFileActivity(SyncEngine& engine, const SyncFilePtr& file,
                              std::string_view activity) {
    engine.setFileActivity(file, activity);
  }
  static void directoryResetFileStatus(SyncEngine& engine, const SyncFilePtr& directory) {
    engine.directoryResetFileStatus(directory);
  }
  static void dispatchFileEvent(SyncEngine& engine, const std::shared_ptr<SyncFileEvent>& event) {
    engine.dispatchFileEvent(event);
  }
  static std::vector<SyncFilePtr>& fileStack(SyncEngine& engine) { return engine.fileStack(); }

  // --- lifecycle, network gating and change notices ---------------------------------------
  static bool networkStateAllowsSynchronizing(const SyncEngine& engine) {
    return engine.networkStateAllowsSynchronizing();
  }
  static bool networkStateRequiresAborting(const SyncEngine& engine) {
    return engine.networkStateRequiresAborting();
  }
  static void fail(SyncEngine& engine) { engine.fail(); }
  // The fallback poller, or null when none was made.
  static EventPoller* eventPoller(SyncEngine& engine) { return engine.m_eventPoller.get(); }
};

}  // namespace dw::sync::internal
