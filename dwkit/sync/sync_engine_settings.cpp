/*
 * Applies changes to the sync engine's settings and state flags and announces them to property
 * listeners. Setters typically pass the old value, the new value and an inner setter to
 * rt::setObservable. The state checks sit in that inner setter, so assigning the current value
 * again is neither refused nor announced, and a failed check announces nothing. User settings such
 * as credentials and proxy need an initialized engine that is not started, while bandwidth limits
 * and network states may change during a run and act at once. The last sync time is kept in the
 * root's configuration and cached here.
 */
#include "dwkit/sync/sync_engine.h"

#include <cmath>
#include <utility>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_extension.h"

namespace dw::sync {

namespace {

using Root = internal::SyncRoot;

// The least polling period the fallback poller accepts, in seconds.
constexpr std::int32_t MIN_POLLING_FREQUENCY = EventPoller::MIN_POLLING_FREQUENCY;

rt::Value textValue(const SyncEngine::Text& text) {
  return text ? rt::Value(*text) : rt::Value();
}

}  // namespace

// --- settings -------------------------------------------------------------------------------

void SyncEngine::setUseNativeExtensions(bool value) {
  // The check runs only for a new value: once initialized, repeating the current setting passes
  // and changing it throws.
  rt::setObservable(*this, "useNativeExtensions", m_useNativeExtensions, value, [&](bool v) {
    if (m_isInitialized) {
      throw rt::InvalidOperationError("SyncEngine is already initialized.");
    }
    m_useNativeExtensions = v;
  });
}

void SyncEngine::setDebug(bool value) {
  rt::setObservable(*this, "debug", m_debug, value, [&](bool v) {
    m_debug = v;
    SyncEngineLogger::setLoggingLevel(v ? SyncEngineLogger::DEBUG : SyncEngineLogger::INFO);
  });
}

// Shared path of the text settings. With `guarded`, initialization is checked before "not
// started", so a fresh engine reports the missing initialization. With `secret`, listeners still
// get the value, but the printed event leaves it out.
void SyncEngine::setText(std::string_view property, Text& field, Text value, bool guarded,
                         bool secret) {
  const auto innerSet = [&](const rt::Value&) {
    if (guarded) {
      requireInitialized();
      requireNotStarted();
    }
    // textValue has already read `value` for the announcement when this runs, so the move comes
    // after its last use.
    field = std::move(value);
  };
  if (secret) {
    rt::setSecretObservable(*this, property, textValue(field), textValue(value), innerSet);
  } else {
    rt::setObservable(*this, property, textValue(field), textValue(value), innerSet);
  }
}

void SyncEngine::setServerEndpoint(Text value) {
  // Unguarded, so the endpoint can change before initialization and while the engine is started.
  setText("serverEndpoint", m_serverEndpoint, std::move(value), false);
}

void SyncEngine::setUsePushNotifications(bool value) {
  rt::setObservable(*this, "usePushNotifications", m_usePushNotifications, value,
                    [&](bool v) { m_usePushNotifications = v; });
}

void SyncEngine::setPollingFrequency(std::int32_t value) {
  rt::setObservable(*this, "pollingFrequency", m_pollingFrequency, value, [&](std::int32_t v) {
    // The limit applies to changes only: the initial 0 may be assigned while it is current, but
    // after a change to 120 a return to 0 throws. 59 is refused, 60 accepted.
    if (v < MIN_POLLING_FREQUENCY) {
      throw rt::InvalidArgumentError("The polling frequency must be greater than or equal to " +
                                     std::to_string(MIN_POLLING_FREQUENCY));
    }
    m_pollingFrequency = v;
  });
}

void SyncEngine::setAccessToken(Text value) {
  // A refused change throws here, so the poller is left alone unless the token was accepted or
  // unchanged.
  setText("accessToken", m_accessToken, std::move(value), true, true);
  // The poller keeps polling while the engine is stopped: a signed-out user's token must not.
  dropPollerOfOtherCredentials();
}

void SyncEngine::setUserId(Text value) {
  setText("userId", m_userId, std::move(value), true);
  dropPollerOfOtherCredentials();
}

void SyncEngine::setFileFilter(Text value) {
  setText("fileFilter", m_fileFilter, std::move(value), true);
}

void SyncEngine::setProxyHost(Text value) {
  setText("proxyHost", m_proxyHost, std::move(value), true);
}

void SyncEngine::setProxyPort(std::uint32_t value) {
  rt::setObservable(*this, "proxyPort", m_proxyPort, value, [&](std::uint32_t v) {
    requireInitialized();
    requireNotStarted();
    m_proxyPort = v;
  });
}

void SyncEngine::setProxyUsername(Text value) {
  setText("proxyUsername", m_proxyUsername, std::move(value), true);
}

void SyncEngine::setProxyPassword(Text value) {
  setText("proxyPassword", m_proxyPassword, std::move(value), true, true);
}

void SyncEngine::setConflictResolutionSuffix(Text value) {
  rt::setObservable(*this, "conflictResolutionSuffix", rt::Value(m_conflictResolutionSuffix),
                    textValue(value), [&](const rt::Value&) {
                      // State comes before value: an empty suffix on an uninitialized engine gives
                      // the InvalidOperationError, not the argument error.
                      requireInitialized();
                      requireNotStarted();
                      if (!value || value->empty()) {
                        throw rt::InvalidArgumentError("Conflict resolution suffix is null.");
                      }
                      m_conflictResolutionSuffix = std::move(*value);
                    });
}

void SyncEngine::setLimit(std::string_view property, std::uint32_t& field, std::uint32_t value) {
  rt::setObservable(*this, property, field, value, [&](std::uint32_t v) {
    requireInitialized();
    // Stored before the hand-over, because handBandwidthLimitsToJob reads both members. With an
    // upload limit of 10 in place, setting download to 20 during a native job passes on 10 and 20.
    field = v;
    if (m_useNativeExtensions && m_isSynchronizing) {
      handBandwidthLimitsToJob();
    }
  });
}

void SyncEngine::setUploadBandwidthLimit(std::uint32_t value) {
  setLimit("uploadBandwidthLimit", m_uploadBandwidthLimit, value);
}

void SyncEngine::setDownloadBandwidthLimit(std::uint32_t value) {
  setLimit("downloadBandwidthLimit", m_downloadBandwidthLimit, value);
}

void SyncEngine::setMinimumNetworkStateForSynchronizing(const NetworkState& value) {
  rt::setObservable(*this, "minimumNetworkStateForSynchronizing",
                    m_minimumNetworkStateForSynchronizing, &value, [&](const NetworkState* v) {
                      requireInitialized();
                      // States are compared by address, so the argument must be one of the shared
                      // constants; a copy of one would be refused.
                      if (v != &NetworkState::MOBILE && v != &NetworkState::WIFI) {
                        throw rt::InvalidArgumentError(
                            "The minimumNetworkStateForSynchronizing must be NetworkState.MOBILE "
                            "or NetworkState.WIFI.");
                      }
                      m_minimumNetworkStateForSynchronizing = v;
                      applyNetworkRule();
                    });
}

// --- state ----------------------------------------------------------------------------------

void SyncEngine::setNetworkState(const NetworkState& value) {
  rt::setObservable(*this, "networkState", m_networkState, &value, [&](const NetworkState* v) {
    requireInitialized();
    // Only the address is kept, so the object must outlive its use by the engine. It is stored
    // first because the network rule decides from the stored state.
    m_networkState = v;
    checkPushAvailability();
    applyNetworkRule();
  });
}

void SyncEngine::setIsInitialized(bool value) {
  // No state check here: this is the step that moves the engine into and out of the state the
  // other checks ask for.
  rt::setObservable(*this, "isInitialized", m_isInitialized, value,
                    [&](bool v) { m_isInitialized = v; });
}

// Bypasses setObservable because the engine event and synchronize() must come between storing the
// flag and announcing it. A stop calls synchronize() too. An unchanged value returns before the
// initialization check.
void SyncEngine::setIsStarted(bool value) {
  if (value == m_isStarted) {
    return;
  }
  requireInitialized();
  m_isStarted = value;
  // A stop ends here; its flag goes without an announcement of its own.
  m_isStopping = false;
  // If a listener answers a start with setIsStarted(false), the nested call sends its stop event
  // and announces true to false. Back here the flag is false while `value` is true, so the start
  // ends unannounced.
  sendEngineEvent(value ? SyncEngineEvent::ENGINE_STARTED : SyncEngineEvent::ENGINE_STOPPED);
  // A listener may start or stop the engine again from there. That nested change has then
  // announced the state the engine is in, and this one must not follow it with a stale value.
  if (m_isStarted != value) {
    return;
  }
  synchronize();
  if (m_isStarted != value) {
    return;
  }
  announce("isStarted", !value, value);
}

void SyncEngine::announce(std::string_view property, bool old, bool value) {
  if (hasEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE)) {
    dispatchEvent(std::make_shared<rt::PropertyUpdateEvent>(rt::PropertyUpdateEvent::PROPERTY_CHANGE,
                                                            false, false, this,
                                                            std::string(property), old, value));
  }
}

// Needs an initialized engine but not a started one, so these flags can also change while it is
// stopped.
void SyncEngine::setFlag(std::string_view property, bool& field, bool value) {
  rt::setObservable(*this, property, field, value, [&](bool v) {
    requireInitialized();
    field = v;
  });
}

void SyncEngine::setIsStopping(bool value) {
  setFlag("isStopping", m_isStopping, value);
}

void SyncEngine::setIsAborting(bool value) {
  setFlag("isAborting", m_isAborting, value);
}

void SyncEngine::setIsFailing(bool value) {
  setFlag("isFailing", m_isFailing, value);
}

void SyncEngine::setIsSynchronizing(bool value) {
  rt::setObservable(*this, "isSynchronizing", m_isSynchronizing, value, [&](bool v) {
    requireInitialized();
    // Clearing the flag passes the same check as setting it, so it must be cleared before the
    // engine leaves the started state.
    requireStarted();
    m_isSynchronizing = v;
  });
}

void SyncEngine::setNeedsSynchronizing(bool value) {
  // Checked even when nothing changes: assigning false over false still throws on an uninitialized
  // engine.
  requireInitialized();
  if (value != m_needsSynchronizing) {
    const bool old = m_needsSynchronizing;
    m_needsSynchronizing = value;
    announce("needsSynchronizing", old, value);
  }
  // Independent of a change: assigning true twice announces once but calls synchronize() twice.
  if (value) {
    synchronize();
  }
}

// Null means no configuration, no entry or an unusable one. A null result is not cached, so the
// next call looks again.
SyncEngine::DatePtr SyncEngine::lastSuccessfulSync() {
  if (m_lastSuccessfulSync) {
    return m_lastSuccessfulSync;
  }
  const rt::Value* config = m_root->config();
  const rt::Value* stored =
      config ? config->find(Root::SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC) : nullptr;
  if (stored == nullptr || !stored->isNumber()) {
    return nullptr;
  }
  // The file is outside input: take only a whole number of milliseconds that a date can hold.
  const double ms = stored->toNumber();
  // Must precede the cast, since converting a double beyond the integer's range is undefined. 1.5
  // fails the whole-number test and 1e300 the range test; the bound equals 100,000,000 days of
  // 86,400,000 ms.
  if (!std::isfinite(ms) || ms != std::trunc(ms) || std::fabs(ms) > 8.64e15) {
    return nullptr;
  }
  m_lastSuccessfulSync = std::make_shared<const rt::Date>(static_cast<std::int64_t>(ms));
  return m_lastSuccessfulSync;
}

void SyncEngine::setLastSuccessfulSync(DatePtr value) {
  rt::setObservable(*this, "lastSuccessfulSync", lastSuccessfulSync(), std::move(value),
                    [&](const DatePtr& v) {
                      requireInitialized();
                      m_lastSuccessfulSync.reset();
                      if (v) {
                        // Memory changes before the file, so after a failed write the new date is
                        // readable but neither on disk nor announced. The double is exact, as
                        // 8.64e15 lies below 2^53.
                        m_root->ensureConfig().set(Root::SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC,
                                                  static_cast<double>(v->time()));
                        m_root->writeConfig();
                      } else if (rt::Value* config = m_root->config()) {
                        // Removed in memory only: the file keeps the old date until the next
                        // write.
                        config->erase(Root::SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC);
                      }
                    });
}

void SyncEngine::setDirectoryStatusSynchronized(bool value) {
  rt::setObservable(*this, "directoryStatusSynchronized", m_directoryStatusSynchronized, value,
                    [&](bool v) {
                      requireInitialized();
                      requireStarted();
                      m_directoryStatusSynchronized = v;
                      // Runs before the announcement, so listeners hear of the flag once the
                      // handles are settled.
                      if (v) {
                        settleDirectoryHandles();
                      }
                    });
}

void SyncEngine::handBandwidthLimitsToJob() {
  SyncExtension::instance().setBandwidthLimit(m_uploadBandwidthLimit, m_downloadBandwidthLimit);
}

}  // namespace dw::sync
