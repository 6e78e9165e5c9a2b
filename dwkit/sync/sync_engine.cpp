#include "dwkit/sync/sync_engine.h"

#include <cmath>
#include <exception>
#include <utility>

#include "dwkit/push/push_notification_events.h"
#include "dwkit/runtime/platform/application.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/internal/job_event_handler.h"
#include "dwkit/sync/internal/push_facade.h"
#include "dwkit/sync/internal/server_sync_cache.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine_error.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_extension.h"
#include "dwkit/sync/sync_file_activity.h"
#include "dwkit/sync/sync_file_event.h"
#include "dwkit/sync/sync_file_status.h"
#include "dwkit/sync/sync_version.h"

#ifndef DWKIT_DEFAULT_SERVER_ENDPOINT
#define DWKIT_DEFAULT_SERVER_ENDPOINT ""
#endif

namespace dw::sync {
namespace {

using Root = internal::SyncRoot;

// The least polling period the fallback poller accepts, in seconds.
constexpr std::int32_t MIN_POLLING_FREQUENCY = EventPoller::MIN_POLLING_FREQUENCY;

rt::Value textValue(const SyncEngine::Text& text) {
  return text ? rt::Value(*text) : rt::Value();
}

SyncEngine::Text defaultServerEndpoint() {
  constexpr std::string_view configured = DWKIT_DEFAULT_SERVER_ENDPOINT;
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
    s_instance = std::make_shared<SyncEngine>(&enforcer);
  }
  return *s_instance;
}

SyncEngine::SyncEngine(const SyncEngineSingletonEnforcer* enforcer)
    : m_serverEndpoint(defaultServerEndpoint()),
      m_root(std::make_unique<internal::SyncRoot>(&logRootFailure)),
      m_jobEventHandler(std::make_unique<internal::JobEventHandler>(*this)) {
  if (enforcer == nullptr) {
    throw rt::InvalidOperationError("Invalid singleton access. Please use instance method.");
  }
}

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

// --- lifecycle ------------------------------------------------------------------------------

void SyncEngine::initialize(std::shared_ptr<rt::File> root) {
  if (m_isInitialized) {
    throw rt::InvalidOperationError("SyncEngine is already initialized.");
  }
  if (!root) {
    throw rt::InvalidArgumentError("The rootSyncDirectory is null.");
  }
  m_root->setRoot(std::move(root));
  try {
    m_root->initializeFiles();
    if (m_useNativeExtensions) {
      hookUp();
    }
  } catch (const std::exception&) {
    // The clean-up of `terminate` without its checks; no setting can have changed while the
    // engine was not initialized, so there is nothing to restore. What was made on disk stays.
    if (m_useNativeExtensions) {
      unhook();
      SyncExtension::instance().terminate();
    }
    dropPoller();
    dropFileStores();
    m_lastSuccessfulSync.reset();
    m_root->clear();
    logRootFailure(std::current_exception());
    throw;
  }
  setIsInitialized(true);
}

void SyncEngine::terminate() {
  if (m_isStarted) {
    throw rt::InvalidOperationError("SyncEngine is started.");
  }
  if (m_useNativeExtensions) {
    unhook();
    if (!SyncExtension::instance().terminate()) {
      throw rt::IoError("Failure to terminate sync native extension.");
    }
  }
  restoreSettings();
  dropPoller();
  dropFileStores();
  m_lastSuccessfulSync.reset();
  m_root->clear();
}

void SyncEngine::restoreSettings() {
  setNetworkState(NetworkState::UNKNOWN);
  setMinimumNetworkStateForSynchronizing(NetworkState::MOBILE);
  setConflictResolutionSuffix(std::string(SYNC_CONFLICT_RESOLUTION_SUFFIX_DEFAULT));
  setProxyPassword(std::nullopt);
  setProxyUsername(std::nullopt);
  setProxyPort(0);
  setProxyHost(std::nullopt);
  setUploadBandwidthLimit(0);
  setDownloadBandwidthLimit(0);
  setFileFilter(std::nullopt);
  setUserId(std::nullopt);
  setAccessToken(std::nullopt);
  setNeedsSynchronizing(false);
  setLastSuccessfulSync(nullptr);
  setIsInitialized(false);
}

// --- settings -------------------------------------------------------------------------------

void SyncEngine::setUseNativeExtensions(bool value) {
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

void SyncEngine::setText(std::string_view property, Text& field, Text value, bool guarded,
                         bool secret) {
  const auto innerSet = [&](const rt::Value&) {
    if (guarded) {
      requireInitialized();
      requireNotStarted();
    }
    field = std::move(value);
  };
  if (secret) {
    rt::setSecretObservable(*this, property, textValue(field), textValue(value), innerSet);
  } else {
    rt::setObservable(*this, property, textValue(field), textValue(value), innerSet);
  }
}

void SyncEngine::setServerEndpoint(Text value) {
  setText("serverEndpoint", m_serverEndpoint, std::move(value), false);
}

void SyncEngine::setUsePushNotifications(bool value) {
  rt::setObservable(*this, "usePushNotifications", m_usePushNotifications, value,
                    [&](bool v) { m_usePushNotifications = v; });
}

void SyncEngine::setPollingFrequency(std::int32_t value) {
  rt::setObservable(*this, "pollingFrequency", m_pollingFrequency, value, [&](std::int32_t v) {
    if (v < MIN_POLLING_FREQUENCY) {
      throw rt::InvalidArgumentError("The polling frequency must be greater than or equal to " +
                                     std::to_string(MIN_POLLING_FREQUENCY));
    }
    m_pollingFrequency = v;
  });
}

void SyncEngine::setAccessToken(Text value) {
  setText("accessToken", m_accessToken, std::move(value), true, true);
}

void SyncEngine::setUserId(Text value) {
  setText("userId", m_userId, std::move(value), true);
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
    m_networkState = v;
    checkPushAvailability();
    applyNetworkRule();
  });
}

void SyncEngine::setIsInitialized(bool value) {
  rt::setObservable(*this, "isInitialized", m_isInitialized, value,
                    [&](bool v) { m_isInitialized = v; });
}

void SyncEngine::setIsStarted(bool value) {
  rt::setObservable(*this, "isStarted", m_isStarted, value, [&](bool v) {
    requireInitialized();
    m_isStarted = v;
    // A stop ends here; its flag goes without an announcement of its own.
    m_isStopping = false;
    sendEngineEvent(v ? SyncEngineEvent::ENGINE_STARTED : SyncEngineEvent::ENGINE_STOPPED);
    synchronize();
  });
}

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
    requireStarted();
    m_isSynchronizing = v;
  });
}

void SyncEngine::setNeedsSynchronizing(bool value) {
  requireInitialized();
  if (value != m_needsSynchronizing) {
    const bool old = m_needsSynchronizing;
    m_needsSynchronizing = value;
    if (hasEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE)) {
      dispatchEvent(
          std::make_shared<rt::PropertyUpdateEvent>(rt::PropertyUpdateEvent::PROPERTY_CHANGE, false,
                                                    false, this, "needsSynchronizing", old, value));
    }
  }
  if (value) {
    synchronize();
  }
}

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
                        m_root->ensureConfig().set(Root::SYNC_PROPERTY_LAST_SUCCESSFUL_SYNC,
                                                   static_cast<double>(v->time()));
                        m_root->writeConfig();
                      } else if (rt::Value* config = m_root->config()) {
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
                      if (v) {
                        settleDirectoryHandles();
                      }
                    });
}

// --- network rule ---------------------------------------------------------------------------

bool SyncEngine::networkStateAllowsSynchronizing() const {
  SyncEngineLogger::debug("networkStateAllowsSynchronizing", "minimumNetworkStateForSynchronizing",
                          *m_minimumNetworkStateForSynchronizing, "networkState", *m_networkState);
  if (m_minimumNetworkStateForSynchronizing == &NetworkState::WIFI) {
    return m_networkState == &NetworkState::WIFI;
  }
  return m_networkState != &NetworkState::OFFLINE;
}

bool SyncEngine::networkStateRequiresAborting() const {
  SyncEngineLogger::debug("networkStateRequiresAborting", "minimumNetworkStateForSynchronizing",
                          *m_minimumNetworkStateForSynchronizing, "networkState", *m_networkState);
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

void SyncEngine::stubCalled(std::string_view operation) {
  if (m_stubTrace) {
    m_stubTrace(operation);
  }
}

// --- lifecycle ------------------------------------------------------------------------------

namespace {

bool isUnset(const SyncEngine::Text& text) {
  return !text || text->empty();
}

// Replaces every `placeholder` in `text` by `value`.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

}  // namespace

rt::ListenerHandle SyncEngine::engineListener(void (SyncEngine::*handler)(const rt::EventPtr&)) {
  return rt::makeListener([weak = weak_from_this(), handler](const rt::EventPtr& event) {
    const std::shared_ptr<SyncEngine> engine = weak.lock();
    if (!engine) {
      return;
    }
    try {
      ((*engine).*handler)(event);
    } catch (...) {
      SyncEngineLogger::error(std::current_exception());
    }
  });
}

void SyncEngine::makeListeners() {
  if (m_syncExtensionStatusListener) {
    return;
  }
  m_syncExtensionStatusListener = engineListener(&SyncEngine::syncExtensionStatusHandler);
  m_networkChangeListener = engineListener(&SyncEngine::onNetworkChange);
  m_pushNotificationListener = engineListener(&SyncEngine::pushNotificationHandler);
  m_pushAvailabilityListener = engineListener(&SyncEngine::pushAvailabilityHandler);
  m_pushErrorListener = engineListener(&SyncEngine::pushErrorHandler);
  m_pushStatusListener = engineListener(&SyncEngine::pushStatusHandler);
  m_pollingNotificationListener = engineListener(&SyncEngine::pollingNotificationHandler);
}

void SyncEngine::hookUp() {
  SyncExtension& bridge = SyncExtension::instance();
  if (!bridge.isAvailable()) {
    throw rt::IoError("Failure to load sync native extension.");
  }
  makeListeners();
  bridge.addEventListener(rt::StatusReportEvent::STATUS, m_syncExtensionStatusListener);
  if (!bridge.initialize(m_root->rootSyncDirectory(), m_debug)) {
    throw rt::IoError("Failure to initialize sync native extension.");
  }
  rt::Runtime::current().application().addEventListener(rt::Application::NETWORK_CHANGE,
                                                        m_networkChangeListener);
  internal::PushFacade& facade = internal::pushFacade();
  if (facade.isAvailable()) {
    facade.setDebug(m_debug);
    rt::EventSender& events = facade.events();
    events.addEventListener(push::PushNotificationEvent::NOTIFIED, m_pushNotificationListener);
    events.addEventListener(push::PushNotificationAvailabilityEvent::PUSH_AVAILABILE,
                            m_pushAvailabilityListener);
    events.addEventListener(push::PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE,
                            m_pushAvailabilityListener);
    events.addEventListener(push::PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE,
                            m_pushAvailabilityListener);
    events.addEventListener(push::PushNotificationErrorEvent::ERROR, m_pushErrorListener);
    events.addEventListener(rt::StatusReportEvent::STATUS, m_pushStatusListener);
    m_pushHooked = true;
  }
}

void SyncEngine::unhook() {
  // Removing a listener that was never added does nothing, so this suits a half-done hook-up.
  if (m_pushHooked || internal::pushFacade().isAvailable()) {
    rt::EventSender& events = internal::pushFacade().events();
    events.removeEventListener(rt::StatusReportEvent::STATUS, m_pushStatusListener);
    events.removeEventListener(push::PushNotificationErrorEvent::ERROR, m_pushErrorListener);
    events.removeEventListener(push::PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE,
                               m_pushAvailabilityListener);
    events.removeEventListener(push::PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE,
                               m_pushAvailabilityListener);
    events.removeEventListener(push::PushNotificationAvailabilityEvent::PUSH_AVAILABILE,
                               m_pushAvailabilityListener);
    events.removeEventListener(push::PushNotificationEvent::NOTIFIED, m_pushNotificationListener);
  }
  m_pushHooked = false;
  rt::Runtime::current().application().removeEventListener(rt::Application::NETWORK_CHANGE,
                                                           m_networkChangeListener);
  SyncExtension::instance().removeEventListener(rt::StatusReportEvent::STATUS,
                                                m_syncExtensionStatusListener);
}

void SyncEngine::dropPoller() {
  if (m_eventPoller) {
    m_eventPoller->stopPolling();
    m_eventPoller->removeEventListener(PollingNotificationEvent::NOTIFIED,
                                       m_pollingNotificationListener);
    m_eventPoller.reset();
  }
}

void SyncEngine::start() {
  requireInitialized();
  requireNotStarted();
  if (isUnset(m_accessToken)) {
    throw rt::InvalidOperationError("Access token is not set.");
  }
  if (isUnset(m_userId)) {
    throw rt::InvalidOperationError("User id is not set.");
  }
  const rt::Value* config = m_root->config();
  const rt::Value* storedUser = config ? config->find(Root::SYNC_PROPERTY_USER_ID) : nullptr;
  if (storedUser == nullptr || !storedUser->isString() || storedUser->asString() != *m_userId) {
    resetForNewUser();
  }

  // --- change notices: push through the facade where the device has it, else the poller.
  internal::PushFacade& facade = internal::pushFacade();
  if (m_useNativeExtensions && facade.isAvailable()) {
    facade.setServerEndpoint(m_serverEndpoint);
    facade.setAccessToken(m_accessToken);
    facade.setUserId(m_userId);
    facade.setPushAvailabilityInterval(0);
    facade.registerNotifier();
  } else {
    fallBackToPoller();
  }

  loadNetworkState();
  setNeedsSynchronizing(true);
  setIsStarted(true);
}

void SyncEngine::resetForNewUser() {
  const std::shared_ptr<rt::File>& gsData = m_root->gsDataDirectory();
  if (gsData->exists()) {
    gsData->deleteDirectory(true);
  }
  const std::shared_ptr<rt::File>& tmp = m_root->tmpDirectory();
  if (tmp->exists()) {
    tmp->deleteDirectory(true);
    tmp->createDirectory();
  }
  directoryResetFileStatus(createFile(std::string("/")));
  setLastSuccessfulSync(nullptr);
  m_root->ensureConfig().set(Root::SYNC_PROPERTY_USER_ID, rt::Value(*m_userId));
  m_root->writeConfig();
}

void SyncEngine::stop() {
  requireInitialized();
  if (!m_isStarted) {
    return;
  }
  setIsStopping(true);
  abort();
  if (!m_isSynchronizing) {
    setIsStarted(false);
  }
}

void SyncEngine::synchronize() {
  stubCalled("synchronize");
  loadNetworkState();
  const bool open = m_isStarted && !m_isStopping && !m_isSynchronizing && !m_isAborting &&
                    m_needsSynchronizing && networkStateAllowsSynchronizing();
  if (!open) {
    SyncEngineLogger::debug(rt::substitutePlaceholders(
        "Synchronize skipped: isStarted={0} isStopping={1} isSynchronizing={2} isAborting={3} "
        "needsSynchronizing={4} networkStateAllowsSynchronizing={5}",
        m_isStarted, m_isStopping, m_isSynchronizing, m_isAborting, m_needsSynchronizing,
        networkStateAllowsSynchronizing()));
    return;
  }
  setDirectoryStatusSynchronized(false);
  if (m_useNativeExtensions) {
    SyncExtension& bridge = SyncExtension::instance();
    const std::string suffix = conflictSuffixForJob();
    const int result =
        bridge.start(m_serverEndpoint.value_or(std::string()), m_root->tmpDirectory()->nativePath(),
                     m_root->filesDirectory()->nativePath(), m_accessToken, m_fileFilter,
                     m_uploadBandwidthLimit, m_downloadBandwidthLimit, m_proxyHost, m_proxyPort,
                     m_proxyUsername, m_proxyPassword, suffix);
    SyncEngineLogger::debug("Synchronize started (" + std::to_string(result) + ")");
    if (result != SyncExtension::RET_OK) {
      const std::optional<std::string> text = bridge.getReturnCodeText(result);
      SyncEngineLogger::error("Failure to start sync native extension: " + text.value_or("null"));
      sendNativeRefusal(text, "Failure to start sync native extension.");
      return;
    }
  }
  setIsSynchronizing(true);
  setNeedsSynchronizing(false);
}

std::string SyncEngine::conflictSuffixForJob() {
  std::string suffix = m_conflictResolutionSuffix;
  if (!m_useNativeExtensions) {
    return suffix;
  }
  SyncExtension& bridge = SyncExtension::instance();
  // Each is asked only when the suffix names it; a device that answers no text leaves it empty.
  if (suffix.find("%MANUFACTURER%") != std::string::npos) {
    replaceAll(suffix, "%MANUFACTURER%", bridge.getDeviceManufacturer().value_or(std::string()));
  }
  if (suffix.find("%MODEL%") != std::string::npos) {
    replaceAll(suffix, "%MODEL%", bridge.getDeviceModel().value_or(std::string()));
  }
  return suffix;
}

void SyncEngine::sendNativeRefusal(const std::optional<std::string>& text,
                                   const char* fallbackMessage) {
  if (text && SyncEngineError::gsMessageToCode(*text) == SyncEngineError::DW_INVALID_ACCESS_TOKEN) {
    dispatchEvent(std::make_shared<SyncEngineErrorEvent>(
        SyncEngineErrorEvent::SYNC_ERROR, SyncEngineError::DW_INVALID_ACCESS_TOKEN, *text));
  } else {
    dispatchEvent(std::make_shared<SyncEngineErrorEvent>(
        SyncEngineErrorEvent::SYNC_ERROR, SyncEngineError::DWE_INTERNAL_ERROR, fallbackMessage));
  }
}

void SyncEngine::abort() {
  stubCalled("abort");
  if (!m_isSynchronizing || m_isAborting) {
    return;
  }
  setIsAborting(true);
  if (!m_useNativeExtensions) {
    setIsAborting(false);
    setIsSynchronizing(false);
    return;
  }
  SyncExtension& bridge = SyncExtension::instance();
  const int result = bridge.stop();
  if (result != SyncExtension::RET_OK) {
    setIsAborting(false);
    const std::optional<std::string> text = bridge.getReturnCodeText(result);
    SyncEngineLogger::error("Failure to stop sync native extension: " + text.value_or("null"));
    sendNativeRefusal(text, "Failure to stop sync native extension.");
  }
}

void SyncEngine::fail() {
  if (m_isFailing) {
    return;
  }
  setIsFailing(true);
  abort();
  if (!m_isAborting) {
    setIsFailing(false);
  }
}

void SyncEngine::syncExtensionStatusHandler(const rt::EventPtr& event) {
  stubCalled("syncExtensionStatusHandler");
  const auto* notice = dynamic_cast<const rt::StatusReportEvent*>(event.get());
  if (notice == nullptr) {
    SyncEngineLogger::error("syncExtensionStatusHandler", "not a status notice");
    return;
  }
  m_jobEventHandler->handle(*notice);
}

// --- network gating -------------------------------------------------------------------------

void SyncEngine::loadNetworkState() {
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
  loadNetworkState();
  SyncEngineLogger::debug(rt::substitutePlaceholders(
      std::string("Network state change (after): ").append(fields), m_isStarted, m_isSynchronizing,
      *m_networkState, *m_minimumNetworkStateForSynchronizing));
}

// --- change notices -------------------------------------------------------------------------

EventPoller& SyncEngine::eventPoller() {
  if (!m_eventPoller) {
    makeListeners();
    auto poller = std::make_unique<EventPoller>();
    poller->setServerEndpoint(m_serverEndpoint);
    poller->setAccessToken(m_accessToken);
    if (m_pollingFrequency > 0) {
      poller->setPollingFrequency(m_pollingFrequency);
    }
    poller->addEventListener(PollingNotificationEvent::NOTIFIED, m_pollingNotificationListener);
    m_eventPoller = std::move(poller);
  }
  return *m_eventPoller;
}

void SyncEngine::fallBackToPoller() {
  EventPoller& poller = eventPoller();
  if (!poller.isRegistered()) {
    poller.register_();
  }
  poller.startPolling();
}

void SyncEngine::pushNotificationHandler(const rt::EventPtr&) {
  if (m_usePushNotifications && m_isStarted) {
    SyncEngineLogger::debug("Push notification event triggered from the cloud");
    setNeedsSynchronizing(true);
  }
}

void SyncEngine::pushAvailabilityHandler(const rt::EventPtr& event) {
  const std::string& type = event->type();
  if (!m_usePushNotifications ||
      type == push::PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE) {
    SyncEngineLogger::debug("Push notifications are NOT available!");
    fallBackToPoller();
  } else if (type == push::PushNotificationAvailabilityEvent::PUSH_AVAILABILE) {
    SyncEngineLogger::debug("Push notifications ARE available");
    eventPoller().stopPolling();
  } else if (type == push::PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE) {
    SyncEngineLogger::debug("The network is NOT available!");
    eventPoller().stopPolling();
  }
}

void SyncEngine::pushErrorHandler(const rt::EventPtr& event) {
  if (!m_usePushNotifications) {
    return;
  }
  const auto error = std::dynamic_pointer_cast<const push::PushNotificationErrorEvent>(event);
  if (!error) {
    return;
  }
  using E = push::PushNotificationErrorEvent;
  switch (error->code()) {
    case E::REGISTRATION_ERROR:
    case E::ACCOUNT_MISSING:
    case E::TOO_MANY_REGISTRATIONS:
    case E::PHONE_REGISTRATION_ERROR:
    case E::ORVELL_DRIFTWELL_FAILED_TO_REGISTER:
      SyncEngineLogger::error("Push notification Error: " + error->text());
      fallBackToPoller();
      break;
    case E::UNREGISTRATION_ERROR:
    case E::ORVELL_DRIFTWELL_FAILED_TO_UNREGISTER:
      break;
    default:
      // Sent on to the engine's own listeners, as a copy with the engine as its target.
      dispatchEvent(event);
      break;
  }
}

void SyncEngine::pushStatusHandler(const rt::EventPtr& event) {
  if (!m_usePushNotifications) {
    return;
  }
  if (const auto status = std::dynamic_pointer_cast<const rt::StatusReportEvent>(event)) {
    SyncEngineLogger::debug(status->level());
  }
}

void SyncEngine::pollingNotificationHandler(const rt::EventPtr&) {
  if (m_isStarted) {
    SyncEngineLogger::debug("Polling event triggered from the cloud");
    setNeedsSynchronizing(true);
  }
}

void SyncEngine::handBandwidthLimitsToJob() {
  SyncExtension::instance().setBandwidthLimit(m_uploadBandwidthLimit, m_downloadBandwidthLimit);
}

void SyncEngine::sendEngineEvent(const char* type) {
  dispatchEvent(std::make_shared<SyncEngineEvent>(type));
}

// --- per-file bookkeeping -------------------------------------------------------------------

namespace {

void requireFileArgument(const void* file) {
  if (file == nullptr) {
    throw rt::InvalidOperationError("File is null.");
  }
}

void requirePathArgument(std::string_view path) {
  if (path.empty()) {
    throw rt::InvalidOperationError("Path is null.");
  }
}

// The parent of a sync-relative path; empty for "/".
std::string parentPath(const std::string& path) {
  if (path == "/" || path.empty()) {
    return {};
  }
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

}  // namespace

SyncFilePtr SyncEngine::createFile(const SyncFile::Text& path) {
  requireInitialized();
  const std::string normal = SyncFile::normalizePath(path, *filesDirectory());
  if (SyncFilePtr live = m_fileRegistry.first(normal)) {
    return live;
  }
  return SyncFile::construct(normal);
}

void SyncEngine::registerFile(const SyncFilePtr& file) {
  requireFileArgument(file.get());
  requireInitialized();
  m_fileRegistry.add(file->path(), file);
}

rt::Value& SyncEngine::fileStatusStore() {
  rt::Value& config = m_root->ensureConfig();
  rt::Value* store = config.find(Root::SYNC_PROPERTY_FILE_STATUS);
  if (store == nullptr || !store->isObject()) {
    // Anything but an object under the key cannot hold statuses: it reads as no entries.
    config.set(Root::SYNC_PROPERTY_FILE_STATUS, rt::Value::object());
    store = config.find(Root::SYNC_PROPERTY_FILE_STATUS);
  }
  return *store;
}

std::string SyncEngine::getFileStatus(const SyncFile* file) {
  requireFileArgument(file);
  return getFileStatusUsingPath(file->path());
}

std::string SyncEngine::getFileStatusUsingPath(std::string_view path) {
  requirePathArgument(path);
  requireInitialized();
  const rt::Value* config = m_root->config();
  const rt::Value* store = config ? config->find(Root::SYNC_PROPERTY_FILE_STATUS) : nullptr;
  const rt::Value* entry = store ? store->find(path) : nullptr;
  // The configuration file is outside input: an entry that is no text reads as no entry.
  if (entry == nullptr || !entry->isString()) {
    return std::string(SyncFileStatus::SYNCHRONIZED);
  }
  return entry->asString();
}

void SyncEngine::setFileStatus(const SyncFilePtr& file, std::string_view status, bool write) {
  requireFileArgument(file.get());
  setFileStatusUsingPath(file->path(), status, write);
}

void SyncEngine::setFileStatusUsingPath(std::string_view path, std::string_view status,
                                        bool write) {
  requirePathArgument(path);
  if (status.empty()) {
    throw rt::InvalidOperationError("Status is null.");
  }
  requireInitialized();
  if (getFileStatusUsingPath(path) == status) {
    return;
  }
  rt::Value& store = fileStatusStore();
  if (status == SyncFileStatus::SYNCHRONIZED) {
    store.erase(path);
  } else {
    store.set(path, rt::Value(status));
  }
  if (write) {
    m_root->writeConfig();
  }
  for (const SyncFilePtr& live : liveFiles(std::string(path))) {
    live->setStatus(std::string(status));
  }
}

std::string SyncEngine::getFileActivity(const SyncFile* file) {
  requireFileArgument(file);
  requireInitialized();
  auto it = m_fileActivity.find(file->path());
  return it == m_fileActivity.end() ? std::string(SyncFileActivity::NONE) : it->second;
}

void SyncEngine::setFileActivity(const SyncFilePtr& file, std::string_view activity) {
  requireFileArgument(file.get());
  if (activity.empty()) {
    throw rt::InvalidOperationError("Activity is null.");
  }
  requireInitialized();
  if (getFileActivity(file.get()) == activity) {
    return;
  }
  if (activity == SyncFileActivity::NONE) {
    m_fileActivity.erase(file->path());
  } else {
    m_fileActivity.insert_or_assign(file->path(), std::string(activity));
  }
  for (const SyncFilePtr& live : liveFiles(file->path())) {
    live->setActivity(std::string(activity));
  }
}

void SyncEngine::notifyChanged(const SyncFilePtr& file) {
  requireFileArgument(file.get());
  const std::string status = getFileStatus(file.get());
  if (status == SyncFileStatus::SYNCHRONIZED) {
    setFileStatus(file, SyncFileStatus::UNSYNCHRONIZED_UPLOAD);
  } else if (status == SyncFileStatus::UNSYNCHRONIZED_DOWNLOAD) {
    setFileStatus(file, SyncFileStatus::UNSYNCHRONIZED_CONFLICT);
  }
  setNeedsSynchronizing(true);
}

void SyncEngine::directoryResetFileStatus(const SyncFilePtr& directory) {
  requireInitialized();
  if (!directory) {
    return;
  }
  const std::optional<std::vector<SyncFilePtr>> entries = directory->getDirectoryListing();
  if (!entries) {
    return;
  }
  for (const SyncFilePtr& entry : *entries) {
    if (entry->isDirectory()) {
      // A link to a directory may lead back up the tree or out of it: it is not walked.
      if (!entry->file()->isSymbolicLink()) {
        directoryResetFileStatus(entry);
      }
    } else {
      setFileStatus(entry, SyncFileStatus::UNSYNCHRONIZED_UPLOAD, false);
    }
  }
}

void SyncEngine::dispatchFileEvent(const std::shared_ptr<SyncFileEvent>& event) {
  requireInitialized();
  if (!event) {
    return;
  }
  const std::string& path = event->file()->path();
  for (const std::string& key : {path, parentPath(path)}) {
    if (key.empty()) {
      continue;
    }
    for (const SyncFilePtr& live : liveFiles(key)) {
      rt::EventPtr copy = event->clone();
      live->dispatchEvent(copy);
      if (copy->isDefaultPrevented()) {
        event->preventDefault();
        return;
      }
    }
  }
  dispatchEvent(event);
}

std::vector<SyncFilePtr>& SyncEngine::fileStack() {
  requireInitialized();
  return m_fileStack;
}

void SyncEngine::settleDirectoryHandles() {
  for (const SyncFilePtr& live : m_fileRegistry.all()) {
    if (live->status() == SyncFileStatus::UNSYNCHRONIZED_UPLOAD && live->isDirectory()) {
      live->setStatus(std::string(SyncFileStatus::SYNCHRONIZED));
    }
  }
}

std::vector<SyncFilePtr> SyncEngine::liveFiles(const std::string& path) {
  return m_fileRegistry.find(path);
}

void SyncEngine::dropFileStores() {
  m_fileRegistry.clear();
  m_fileActivity.clear();
  m_fileStack.clear();
}

namespace internal {

void resetSyncEngineForTesting() {
  SyncEngine::s_instance.reset();
}

}  // namespace internal

// --- server sync-cache clean-up
// -------------------------------------------------------------------

void SyncEngine::deleteServerSyncCache() {
  internal::ServerSyncCache::deleteServerSyncCache(m_serverEndpoint, m_accessToken);
}

}  // namespace dw::sync
