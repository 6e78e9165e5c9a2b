#include "dwkit/sync/sync_engine.h"

#include <exception>
#include <utility>

#include "dwkit/push/push_notification_events.h"
#include "dwkit/runtime/platform/application.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/internal/job_event_handler.h"
#include "dwkit/sync/internal/logged_call.h"
#include "dwkit/sync/internal/push_facade.h"
#include "dwkit/sync/internal/server_endpoint.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine_error.h"
#include "dwkit/sync/internal/sync_root.h"
#include "dwkit/sync/sync_engine_event.h"
#include "dwkit/sync/sync_engine_logger.h"
#include "dwkit/sync/sync_extension.h"

namespace dw::sync {

namespace {

using Root = internal::SyncRoot;

}  // namespace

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
    SyncEngineLogger::error(std::current_exception());
    throw;
  }
  setIsInitialized(true);
}

void SyncEngine::terminate() {
  if (m_isStarted) {
    throw rt::InvalidOperationError("SyncEngine is started.");
  }
  flushConfig();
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
  return rt::makeListener(m_life.bind([this, handler](const rt::EventPtr& event) {
    // Held for the whole notice: a listener that lets the singleton go (a test's reset) cannot
    // free the engine under its own handler.
    const std::shared_ptr<SyncEngine> keep = shared_from_this();
    try {
      (this->*handler)(event);
    } catch (...) {
      SyncEngineLogger::error(std::current_exception());
    }
  }));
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
    rt::releaseLater(std::move(m_eventPoller));
  }
}

void SyncEngine::dropPollerOfOtherCredentials() {
  // A poller made for another user or token would go on polling with the old credentials and
  // the old registration: a fresh one is made when it is next needed.
  if (m_eventPoller &&
      (m_eventPoller->accessToken() != m_accessToken || m_pollerUserId != m_userId)) {
    dropPoller();
  }
}

void SyncEngine::flushConfig() {
  internal::loggedCall([&] { m_root->flushConfig(); });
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
  if (m_useNativeExtensions) {
    // Every job goes to this host: without one a job would go out to no host at all.
    internal::requireServerEndpoint(m_serverEndpoint);
  }
  const rt::Value* config = m_root->config();
  const rt::Value* storedUser = config ? config->find(Root::SYNC_PROPERTY_USER_ID) : nullptr;
  if (storedUser == nullptr || !storedUser->isString() || storedUser->asString() != *m_userId) {
    resetForNewUser();
  }

  dropPollerOfOtherCredentials();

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
    flushConfig();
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
    if (isUnset(m_serverEndpoint)) {
      // Refused like a job the library refuses: the job stays wanted for the next trigger.
      SyncEngineLogger::error(std::string("Failure to start sync native extension: ") +
                              internal::SERVER_ENDPOINT_UNSET);
      dispatchEvent(std::make_shared<SyncEngineErrorEvent>(SyncEngineErrorEvent::SYNC_ERROR,
                                                           SyncEngineError::DWE_INTERNAL_ERROR,
                                                           internal::SERVER_ENDPOINT_UNSET));
      return;
    }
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

}  // namespace dw::sync
