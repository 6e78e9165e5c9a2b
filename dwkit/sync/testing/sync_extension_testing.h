// Test-only access to the native sync bridge's singleton. Not part of the bridge's interface.
#pragma once

#include "dwkit/sync/sync_extension.h"

namespace dw::sync::internal {

// Drops the bridge singleton (and its native context) so that the next
// `SyncExtension::instance()` opens a fresh one in the runtime installed then. Tests only.
void resetSyncExtensionForTesting();

}  // namespace dw::sync::internal
