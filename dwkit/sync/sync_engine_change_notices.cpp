/*
 * Turns word of remote changes, whether from push events or from a poller, into
 * setNeedsSynchronizing(true) while the engine is started. The availability and error handlers
 * choose the source: polling starts when push is switched off, unavailable or fails to register,
 * and stops when push works or the network is gone. They reach the poller through eventPoller(),
 * which builds it on first use and keeps it in m_eventPoller.
 */
#include "dwkit/sync/sync_engine.h"

#include <memory>
#include <utility>

#include "dwkit/push/push_notification_events.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/internal/push_facade.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {

// --- change notices -------------------------------------------------------------------------

EventPoller& SyncEngine::eventPoller() {
  // Endpoint, token and frequency are passed on only at creation; an existing poller is returned
  // as it is.
  if (!m_eventPoller) {
    makeListeners();
    auto poller = std::make_unique<EventPoller>();
    poller->setServerEndpoint(m_serverEndpoint);
    poller->setAccessToken(m_accessToken);
    // With zero or a negative frequency the poller keeps its own setting.
    if (m_pollingFrequency > 0) {
      poller->setPollingFrequency(m_pollingFrequency);
    }
    poller->addEventListener(PollingNotificationEvent::NOTIFIED, m_pollingNotificationListener);
    // Stored only once fully set up, so an exception above leaves m_eventPoller empty and the next
    // call starts afresh.
    m_eventPoller = std::move(poller);
    m_pollerUserId = m_userId;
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
  // Tested first, so with push switched off even PUSH_AVAILABILE or NETWORK_NOT_AVAILABLE leads to
  // polling.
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
  // An event of another class gives null here and is dropped.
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
  // No test of m_usePushNotifications, unlike the push handler, because polling also stands in
  // while push is wanted but unavailable.
  if (m_isStarted) {
    SyncEngineLogger::debug("Polling event triggered from the cloud");
    setNeedsSynchronizing(true);
  }
}

}  // namespace dw::sync
