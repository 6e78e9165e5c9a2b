// Test-only access to the sync engine's singleton. Not part of the engine's interface.
#pragma once

#include "dwkit/sync/sync_engine.h"

namespace dw::sync::internal {

// Drops the engine singleton so that the next `SyncEngine::instance()` makes a fresh one. Tests
// only: a handle still held elsewhere keeps the old engine alive, detached. Called from a
// listener while the engine calls out, the engine is destroyed on a later loop turn, once its
// own frames are done.
void resetSyncEngineForTesting();

}  // namespace dw::sync::internal
