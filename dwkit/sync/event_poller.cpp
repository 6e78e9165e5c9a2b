#include "dwkit/sync/event_poller.h"

#include <exception>
#include <utility>

#include "dwkit/push/notification_protocol.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/text/value.h"
#include "dwkit/sync/internal/server_endpoint.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

using push::NotificationProtocol;

rt::Value textOrNull(const EventPoller::Text& text) {
  return text ? rt::Value(*text) : rt::Value();
}

void logSyncError(const std::exception_ptr& error) {
  SyncEngineLogger::error(error);
}

}  // namespace

EventPoller::EventPoller() : m_requests(&logSyncError) {
  static_assert(HTTP_STATUS_OK == NotificationProtocol::HTTP_STATUS_OK);
  static_assert(HTTP_STATUS_CREATED == NotificationProtocol::HTTP_STATUS_CREATED);
  static_assert(HTTP_STATUS_BAD_REQUEST == NotificationProtocol::HTTP_STATUS_BAD_REQUEST);
  static_assert(HTTP_STATUS_NOT_AUTHENTICATED ==
                NotificationProtocol::HTTP_STATUS_NOT_AUTHENTICATED);
}

EventPoller::~EventPoller() {
  // The timer goes first, then the tracker cancels the requests still under way.
  m_pollTimer.reset();
}

// --- properties --------------------------------------------------------------------------------

void EventPoller::setText(std::string_view property, Text& field, Text value) {
  rt::setObservable(*this, property, textOrNull(field), textOrNull(value),
                    [&](const rt::Value&) { field = std::move(value); });
}

void EventPoller::setAccessToken(Text value) {
  // The token's announcement never prints it.
  rt::setSecretObservable(*this, "accessToken", textOrNull(m_accessToken), textOrNull(value),
                          [&](const rt::Value&) { m_accessToken = std::move(value); });
}

void EventPoller::setServerEndpoint(Text value) {
  setText("serverEndpoint", m_serverEndpoint, std::move(value));
}

void EventPoller::setLastNotification(Text value) {
  setText("lastNotification", m_lastNotification, std::move(value));
}

void EventPoller::setPollingFrequency(std::int32_t value) {
  rt::setObservable(*this, "pollingFrequency", m_pollingFrequency, value, [&](std::int32_t v) {
    if (v < MIN_POLLING_FREQUENCY) {
      throw rt::InvalidOperationError("The polling frequency must be greater than or equal to " +
                                      std::to_string(MIN_POLLING_FREQUENCY));
    }
    m_pollingFrequency = v;
  });
}

void EventPoller::setPollingTimeout(std::int32_t value) {
  rt::setObservable(*this, "pollingTimeout", m_pollingTimeout, value,
                    [&](std::int32_t v) { m_pollingTimeout = v; });
}

void EventPoller::setIsRegistered(bool value) {
  rt::setObservable(*this, "isRegistered", m_isRegistered, value,
                    [&](bool v) { m_isRegistered = v; });
}

void EventPoller::setIsPolling(bool value) {
  rt::setObservable(*this, "isPolling", m_isPolling, value, [&](bool v) { m_isPolling = v; });
}

// --- subscription ------------------------------------------------------------------------------

void EventPoller::register_() {
  SyncEngineLogger::debug("Register polling with Orvell Driftwell");
  const std::string body = NotificationProtocol::subscriptionBody(
      push::PollChannel{"longpolling", m_pollingTimeout, false},
      NotificationProtocol::DEFAULT_PUSH_PATTERN);
  const std::string& endpoint = internal::requireServerEndpoint(m_serverEndpoint);
  const rt::HttpRequest request =
      NotificationProtocol::subscribeRequest(endpoint, m_accessToken.value_or(""), body);
  SyncEngineLogger::debug("Registration URL: " + request.url);
  SyncEngineLogger::debug("Registration Data: " + body);
  try {
    m_requests.start(request,
                     {.onStatus = [this](int status) { onSubscribeStatus(status); },
                      .onComplete = [this](const std::string& b) { onSubscribeComplete(b); },
                      .onIoError = [this](const std::string& t) { onSubscribeIoError(t); }});
  } catch (const std::exception& e) {
    SyncEngineLogger::error(std::string("Unable to set polling notifications: ") + e.what());
    SyncEngineLogger::debug(std::current_exception());
  }
}

void EventPoller::onSubscribeStatus(int status) {
  switch (NotificationProtocol::subscribeStatus(status)) {
    case push::SubscribeStatus::SUBSCRIBED:
      setIsRegistered(true);
      break;
    case push::SubscribeStatus::BAD_REQUEST:
    case push::SubscribeStatus::NOT_AUTHENTICATED:
      setIsRegistered(false);
      break;
    case push::SubscribeStatus::UNCHANGED:
      SyncEngineLogger::debug("Unknown Orvell Driftwell polling registration status: " +
                              std::to_string(status));
      break;
  }
}

void EventPoller::onSubscribeComplete(const std::string& body) {
  if (!m_isRegistered) {
    SyncEngineLogger::debug("Orvell Driftwell polling registration failed");
    return;
  }
  SyncEngineLogger::debug("Orvell Driftwell polling registration successful");
  const push::AnswerReading answer = NotificationProtocol::readSubscribeAnswer(body);
  if (!answer.ok) {
    SyncEngineLogger::error("JSON Parse Error: " + body);
    return;
  }
  if (answer.id) {
    m_registrationId = answer.id;
    SyncEngineLogger::debug("EventPoller: registration id = " + *answer.id);
  }
}

void EventPoller::onSubscribeIoError(const std::string& text) {
  SyncEngineLogger::debug("Unable to register polling with Orvell Driftwell: " + text);
  const rt::LifeToken life = m_requests.token();
  setIsRegistered(false);
  if (!life.alive()) {
    return;
  }
  // Counted before the retry so that a retry that throws still uses up its attempt.
  const bool retry = m_registrationAttempts < 2;
  ++m_registrationAttempts;
  if (retry) {
    register_();
  } else {
    SyncEngineLogger::error("Failed to register with the Orvell Driftwell for polling");
  }
}

// --- polling -----------------------------------------------------------------------------------

void EventPoller::ensureTimer() {
  if (!m_pollTimer) {
    m_pollTimer = std::make_unique<rt::Timer>(rt::Runtime::current().loop(),
                                              static_cast<std::int64_t>(m_pollingFrequency) * 1000,
                                              m_requests.guard([this] { onTick(); }));
  }
}

void EventPoller::startPolling() {
  ensureTimer();
  m_pollTimer->start();
}

void EventPoller::stopPolling() {
  ensureTimer();
  m_pollTimer->stop();
}

void EventPoller::onTick() {
  if (!m_isRegistered) {
    SyncEngineLogger::debug("Polling is currently unavailable");
    m_registrationAttempts = 0;
    register_();
    return;
  }
  if (m_isPolling) {
    SyncEngineLogger::debug("Currently polling... waiting until next timer event");
    return;
  }
  const std::string& endpoint = internal::requireServerEndpoint(m_serverEndpoint);
  const rt::HttpRequest request = NotificationProtocol::pollRequest(
      endpoint, m_accessToken.value_or(""), m_registrationId, m_lastNotification);
  const rt::LifeToken life = m_requests.token();
  setIsPolling(true);
  if (!life.alive()) {
    return;
  }
  SyncEngineLogger::debug("Poll the Orvell Driftwell");
  try {
    m_requests.start(request, {.onStatus = [this](int status) { onPollStatus(status); },
                               .onComplete = [this](const std::string& b) { onPollComplete(b); },
                               .onIoError = [this](const std::string& t) { onPollIoError(t); }});
  } catch (const std::exception& e) {
    setIsPolling(false);
    SyncEngineLogger::error(std::string("Unable to poll: ") + e.what());
    SyncEngineLogger::debug(std::current_exception());
  }
}

void EventPoller::onPollStatus(int status) {
  m_pollingStatus = status;
  setIsPolling(false);
}

void EventPoller::onPollComplete(const std::string& body) {
  const rt::LifeToken life = m_requests.token();
  setIsPolling(false);
  if (!life.alive()) {
    return;
  }
  if (!NotificationProtocol::pollSucceeded(m_pollingStatus)) {
    SyncEngineLogger::debug("Orvell Driftwell polling failed: " + std::to_string(m_pollingStatus));
    return;
  }
  SyncEngineLogger::debug("Orvell Driftwell polling successful");
  const push::AnswerReading answer = NotificationProtocol::readPollAnswer(body);
  if (!answer.ok) {
    SyncEngineLogger::error("JSON Parse Error: " + body);
    return;
  }
  if (!answer.id) {
    SyncEngineLogger::debug("EventPoller: nothing to do");
    return;
  }
  const std::string uid = *answer.id;
  setLastNotification(uid);
  if (!life.alive()) {
    return;
  }
  SyncEngineLogger::debug("EventPoller: last notification = " + uid);
  dispatchEvent(std::make_shared<PollingNotificationEvent>(PollingNotificationEvent::NOTIFIED));
}

void EventPoller::onPollIoError(const std::string& text) {
  const rt::LifeToken life = m_requests.token();
  setIsPolling(false);
  if (!life.alive()) {
    return;
  }
  SyncEngineLogger::debug("Unable to poll with Orvell Driftwell: " + text);
}

}  // namespace dw::sync
