#include "dwkit/sync/sync_engine.h"

#include "dwkit/runtime/errors.h"
#include "dwkit/sync/internal/sync_engine_testing.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {

std::shared_ptr<SyncEngine> SyncEngine::s_instance;

SyncEngine& SyncEngine::instance() {
  if (!s_instance) {
    const SyncEngineSingletonEnforcer enforcer;
    s_instance = std::make_shared<SyncEngine>(&enforcer);
  }
  return *s_instance;
}

SyncEngine::SyncEngine(const SyncEngineSingletonEnforcer* enforcer) {
  if (enforcer == nullptr) {
    throw rt::InvalidOperationError("Invalid singleton access. Please use instance method.");
  }
}

SyncEngine::~SyncEngine() = default;

void SyncEngine::setDebug(bool value) {
  m_debug = value;
  SyncEngineLogger::setLoggingLevel(value ? SyncEngineLogger::DEBUG : SyncEngineLogger::INFO);
}

namespace internal {

void resetSyncEngineForTesting() {
  SyncEngine::s_instance.reset();
}

}  // namespace internal

}  // namespace dw::sync
