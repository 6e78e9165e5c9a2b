// The process-wide sync engine: the one object through which the app keeps its project folder in
// two-way sync with the cloud. The app reaches it only through `instance()`, sets its switches,
// then initialises, starts, stops and terminates it, and listens to its engine and file events.
//
//   dw::sync::SyncEngine& engine = dw::sync::SyncEngine::instance();
//   engine.setDebug(true);
//
// This file holds the singleton and its engine-wide switches; the other settings and the
// lifecycle build on it. Single-threaded: use from the loop thread only.
#pragma once

#include <memory>

#include "dwkit/runtime/event_sender.h"

namespace dw::sync {

class SyncEngine;

namespace internal {
void resetSyncEngineForTesting();
}  // namespace internal

// The token that only `SyncEngine::instance()` can make: constructing the engine without it
// fails, so nobody makes a second engine by mistake.
class SyncEngineSingletonEnforcer final {
 private:
  SyncEngineSingletonEnforcer() = default;
  friend class SyncEngine;
};

class SyncEngine : public rt::EventSender, public std::enable_shared_from_this<SyncEngine> {
 public:
  // The singleton, made on first access. Owned by the class; lives until the end of the process
  // (tests reset it). Constructing it never logs and never calls back.
  static SyncEngine& instance();

  // Throws InvalidOperationError "Invalid singleton access. Please use instance method." when
  // `enforcer` is null. Use `instance()` instead.
  explicit SyncEngine(const SyncEngineSingletonEnforcer* enforcer);
  ~SyncEngine() override;

  // Whether the engine reaches the native sync library (and logs through it). Default true.
  bool useNativeExtensions() const noexcept { return m_useNativeExtensions; }
  void setUseNativeExtensions(bool value) noexcept { m_useNativeExtensions = value; }

  // The debug switch, default false. Setting it also sets the sync logger's level: DEBUG when
  // true, INFO when false.
  bool debug() const noexcept { return m_debug; }
  void setDebug(bool value);

 private:
  friend void internal::resetSyncEngineForTesting();

  static std::shared_ptr<SyncEngine> s_instance;

  bool m_useNativeExtensions = true;
  bool m_debug = false;
};

}  // namespace dw::sync
