/*
 * Holds the singleton's creation and reset, the state guards and the way events leave the engine.
 * Engine events pass through dispatchEvent, which counts the calls in progress and keeps the
 * engine alive meanwhile; the test reset reads that count to choose between immediate and deferred
 * release. The directory getters and the cache clean-up only forward to helper classes.
 */
#include "dwkit/sync/sync_engine.h"

#include <exception>
#include <string_view>

#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/internal/job_event_handler.h"
#include "dwkit/sync/internal/logged_call.h"
#include "dwkit/sync/internal/server_sync_cache.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_version.h"
#include "dwkit/sync/testing/sync_engine_testing.h"

#ifndef DWKIT_DEFAULT_SERVER_ENDPOINT
#define DWKIT_DEFAULT_SERVER_ENDPOINT ""
#endif

namespace dw::sync {

namespace {

SyncEngine::Text defaultServerEndpoint() {
  constexpr std::string_view configured = DWKIT_DEFAULT_SERVER_ENDPOINT;
  // Without a configured host the default is null, not an empty text.
  return configured.empty() ? SyncEngine::Text() : SyncEngine::Text(std::string(configured));
}

// A failure of `initialize` (and, before it, the underlying error of a root file) is logged at
// ERROR with its stack trace.
void logRootFailure(const std::exception_ptr& error) {
  SyncEngineLogger::error(error);
}

}  // namespace

std::shared_ptr<SyncEngine> SyncEngine::s_instance;

SyncEngine& SyncEngine::instance() {
  if (!s_instance) {
    const SyncEngineSingletonEnforcer enforcer;
    // Shared ownership is what lets dispatchEvent lock a reference to the engine. The constructor
    // only compares the token's address with null, so a local token is enough.
    s_instance = std::make_shared<SyncEngine>(&enforcer);
  }
  return *s_instance;
}

SyncEngine::SyncEngine(const SyncEngineSingletonEnforcer* enforcer)
    : m_serverEndpoint(defaultServerEndpoint()),
      m_root(std::make_unique<internal::SyncRoot>(&logRootFailure)),
      m_jobEventHandler(std::make_unique<internal::JobEventHandler>(*this)) {
  // The members are already built here; on a null token they are destroyed again as the exception
  // leaves.
  if (enforcer == nullptr) {
    throw rt::InvalidOperationError("Invalid singleton access. Please use instance method.");
  }
}

// Defaulted here because the header only forward-declares the types its unique_ptr members must
// delete.
SyncEngine::~SyncEngine() = default;

const std::shared_ptr<rt::File>& SyncEngine::rootSyncDirectory() const {
  return m_root->rootSyncDirectory();
}

const std::shared_ptr<rt::File>& SyncEngine::tmpDirectory() const {
  return m_root->tmpDirectory();
}

const std::shared_ptr<rt::File>& SyncEngine::filesDirectory() const {
  return m_root->filesDirectory();
}

const std::shared_ptr<rt::File>& SyncEngine::gsDataDirectory() const {
  return m_root->gsDataDirectory();
}

std::string SyncEngine::version() {
  return SyncVersion::version();
}

bool SyncEngine::dispatchEvent(const rt::EventPtr& event) {
  // The engine stays whole for the dispatch even if a listener lets the singleton go.
  const std::shared_ptr<SyncEngine> keep = weak_from_this().lock();
  // Declared after `keep` and so destroyed before it: the count drops while the engine still
  // exists. A dispatch nested in another raises it to 2, and it returns to 0 only when the outer
  // one ends.
  const ListenerCall calling(*this);
  // Stays true when a listener throws, since the assignment below is then never reached.
  bool notPrevented = true;
  internal::loggedCall([&] { notPrevented = EventSender::dispatchEvent(event); });
  return notPrevented;
}

// --- guards ---------------------------------------------------------------------------------

void SyncEngine::requireInitialized() const {
  if (!m_isInitialized) {
    throw rt::InvalidOperationError("SyncEngine is not initialized.");
  }
}

void SyncEngine::requireNotStarted() const {
  if (m_isStarted) {
    throw rt::InvalidOperationError("SyncEngine is already started.");
  }
}

void SyncEngine::requireStarted() const {
  if (!m_isStarted) {
    throw rt::InvalidOperationError("SyncEngine is not started.");
  }
}

void SyncEngine::stubCalled(std::string_view operation) {
  // Calling an empty std::function would throw, so nothing happens unless a trace is set.
  if (m_stubTrace) {
    m_stubTrace(operation);
  }
}

void SyncEngine::sendEngineEvent(const char* type) {
  dispatchEvent(std::make_shared<SyncEngineEvent>(type));
}

namespace internal {

void resetSyncEngineForTesting() {
  std::shared_ptr<SyncEngine>& engine = SyncEngine::s_instance;
  // A count above zero means a dispatchEvent frame or similar is still on the stack.
  if (engine && engine->m_listenerCalls > 0) {
    // Called from a listener of the engine or of one of its handles: the engine's own steps
    // after that call still run on it.
    rt::releaseLater(std::move(engine));
    return;
  }
  engine.reset();
}

}  // namespace internal

// --- server sync-cache clean-up
// -------------------------------------------------------------------

void SyncEngine::deleteServerSyncCache() {
  // The error for an unset endpoint comes out of this call; nothing is checked beforehand.
  internal::ServerSyncCache::deleteServerSyncCache(m_serverEndpoint, m_accessToken);
}

}  // namespace dw::sync
