/*
 * Decides from the network state whether the engine may synchronize, and refreshes that state when
 * a change event arrives. The event handler reloads the state from the push facade and hands it to
 * setNetworkState(). States are compared by address, so the members must point at the shared
 * NetworkState constants, not at copies.
 */
#include "dwkit/sync/sync_engine.h"

#include <string>
#include <string_view>

#include "dwkit/push/push_network_state.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/sync/internal/push_facade.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {

// --- network rule ---------------------------------------------------------------------------

bool SyncEngine::networkStateAllowsSynchronizing() const {
  SyncEngineLogger::debug("networkStateAllowsSynchronizing", "minimumNetworkStateForSynchronizing",
                          *m_minimumNetworkStateForSynchronizing, "networkState", *m_networkState);
  // A WIFI minimum accepts WIFI alone; any other minimum accepts everything but OFFLINE, so
  // UNKNOWN passes there.
  if (m_minimumNetworkStateForSynchronizing == &NetworkState::WIFI) {
    return m_networkState == &NetworkState::WIFI;
  }
  return m_networkState != &NetworkState::OFFLINE;
}

bool SyncEngine::networkStateRequiresAborting() const {
  SyncEngineLogger::debug("networkStateRequiresAborting", "minimumNetworkStateForSynchronizing",
                          *m_minimumNetworkStateForSynchronizing, "networkState", *m_networkState);
  // Not the inverse of networkStateAllowsSynchronizing(): with a minimum other than WIFI and the
  // state OFFLINE both return false, and applyNetworkRule() calls synchronize().
  return m_minimumNetworkStateForSynchronizing == &NetworkState::WIFI &&
         m_networkState != &NetworkState::WIFI;
}

void SyncEngine::applyNetworkRule() {
  if (networkStateRequiresAborting()) {
    abort();
  } else {
    synchronize();
  }
}

// --- network gating -------------------------------------------------------------------------

void SyncEngine::loadNetworkState() {
  // UNKNOWN stays when push is not hooked or reports a state not matched below.
  const NetworkState* state = &NetworkState::UNKNOWN;
  if (m_pushHooked) {
    const push::PushNetworkState& pushed = internal::pushFacade().networkState();
    if (&pushed == &push::PushNetworkState::OFFLINE) {
      state = &NetworkState::OFFLINE;
    } else if (&pushed == &push::PushNetworkState::MOBILE) {
      state = &NetworkState::MOBILE;
    } else if (&pushed == &push::PushNetworkState::WIFI) {
      state = &NetworkState::WIFI;
    }
  }
  setNetworkState(*state);
}

void SyncEngine::checkPushAvailability() {
  stubCalled("checkPushAvailability");
  // The network check comes last, so its debug line is written only when all three flags hold.
  if (m_usePushNotifications && m_useNativeExtensions && m_pushHooked &&
      networkStateAllowsSynchronizing()) {
    internal::pushFacade().checkAvailability();
  }
}

void SyncEngine::onNetworkChange(const rt::EventPtr&) {
  if (!m_isInitialized) {
    return;
  }
  constexpr std::string_view fields =
      "isStarted={0} isSynchronizing={1} networkState={2} minimumNetworkStateForSynchronizing={3}";
  SyncEngineLogger::debug(rt::substitutePlaceholders(
      std::string("Network state change (before): ").append(fields), m_isStarted, m_isSynchronizing,
      *m_networkState, *m_minimumNetworkStateForSynchronizing));
  // Must stay between the two debug calls, which share one template so that their lines can be
  // compared. The state comes from the facade; the event itself is not read.
  loadNetworkState();
  SyncEngineLogger::debug(rt::substitutePlaceholders(
      std::string("Network state change (after): ").append(fields), m_isStarted, m_isSynchronizing,
      *m_networkState, *m_minimumNetworkStateForSynchronizing));
}

}  // namespace dw::sync
