#include "dwkit/sync/event_poller.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "dwkit/push/notification_protocol.h"
#include "dwkit/runtime/errors.h"
#include "dwkit/runtime/property_update_event.h"
#include "dwkit/runtime/runtime.h"
#include "dwkit/runtime/value.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

using push::NotificationProtocol;

constexpr const char* ENDPOINT_UNSET =
    "The server endpoint is unset for polling the Orvell Driftwell.";

rt::Value textOrNull(const EventPoller::Text& text) {
  return text ? rt::Value(*text) : rt::Value();
}

}  // namespace

EventPoller::EventPoller() {
  static_assert(HTTP_STATUS_OK == NotificationProtocol::HTTP_STATUS_OK);
  static_assert(HTTP_STATUS_CREATED == NotificationProtocol::HTTP_STATUS_CREATED);
  static_assert(HTTP_STATUS_BAD_REQUEST == NotificationProtocol::HTTP_STATUS_BAD_REQUEST);
  static_assert(HTTP_STATUS_NOT_AUTHENTICATED ==
                NotificationProtocol::HTTP_STATUS_NOT_AUTHENTICATED);
}

EventPoller::~EventPoller() {
  m_alive.reset();
  m_pollTimer.reset();
  for (const InFlight& request : m_inFlight) {
    if (std::shared_ptr<rt::HttpClient> client = request.client.lock()) {
      client->cancel(request.id);
    }
  }
}

template <class F>
auto EventPoller::guarded(F body) {
  return [alive = std::weak_ptr<bool>(m_alive), body = std::move(body)](auto&&... args) {
    if (alive.expired()) {
      return;
    }
    try {
      body(std::forward<decltype(args)>(args)...);
    } catch (...) {
      SyncEngineLogger::error(std::current_exception());
    }
  };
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

// --- requests ----------------------------------------------------------------------------------

const std::string& EventPoller::requireEndpoint() const {
  if (!m_serverEndpoint || m_serverEndpoint->empty()) {
    throw rt::GeneralError(ENDPOINT_UNSET);
  }
  return *m_serverEndpoint;
}

void EventPoller::startRequest(const rt::HttpRequest& request, StatusHandler onStatus,
                               TextHandler onComplete, TextHandler onIoError) {
  std::shared_ptr<rt::HttpClient> client = rt::Runtime::current().http();
  if (!client) {
    throw rt::InvalidOperationError("No HTTP client is installed.");
  }
  // The id is known only once `start` returns; no handler runs before that.
  auto id = std::make_shared<rt::HttpClient::RequestId>(0);
  auto endThen = [this, id](TextHandler handler) {
    return guarded([this, id, handler](std::string text) {
      ended(*id);
      (this->*handler)(text);
    });
  };
  rt::HttpClient::Handlers handlers{
      .onStatus = guarded([this, onStatus](int status) { (this->*onStatus)(status); }),
      .onComplete = endThen(onComplete),
      .onIoError = endThen(onIoError)};
  *id = client->start(request, std::move(handlers));
  m_inFlight.push_back({client, *id});
}

void EventPoller::ended(rt::HttpClient::RequestId id) {
  std::erase_if(m_inFlight, [id](const InFlight& request) { return request.id == id; });
}

// --- subscription ------------------------------------------------------------------------------

void EventPoller::register_() {
  SyncEngineLogger::debug("Register polling with Orvell Driftwell");
  const std::string body = NotificationProtocol::subscriptionBody(
      push::PollChannel{"longpolling", m_pollingTimeout, false},
      NotificationProtocol::DEFAULT_PUSH_PATTERN);
  const std::string& endpoint = requireEndpoint();
  const rt::HttpRequest request =
      NotificationProtocol::subscribeRequest(endpoint, m_accessToken.value_or(""), body);
  SyncEngineLogger::debug("Registration URL: " + request.url);
  SyncEngineLogger::debug("Registration Data: " + body);
  try {
    startRequest(request, &EventPoller::onSubscribeStatus, &EventPoller::onSubscribeComplete,
                 &EventPoller::onSubscribeIoError);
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
  std::weak_ptr<bool> alive = m_alive;
  setIsRegistered(false);
  if (alive.expired()) {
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
                                              guarded([this] { onTick(); }));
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
  const std::string& endpoint = requireEndpoint();
  const rt::HttpRequest request = NotificationProtocol::pollRequest(
      endpoint, m_accessToken.value_or(""), m_registrationId, m_lastNotification);
  std::weak_ptr<bool> alive = m_alive;
  setIsPolling(true);
  if (alive.expired()) {
    return;
  }
  SyncEngineLogger::debug("Poll the Orvell Driftwell");
  try {
    startRequest(request, &EventPoller::onPollStatus, &EventPoller::onPollComplete,
                 &EventPoller::onPollIoError);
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
  std::weak_ptr<bool> alive = m_alive;
  setIsPolling(false);
  if (alive.expired()) {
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
  if (alive.expired()) {
    return;
  }
  SyncEngineLogger::debug("EventPoller: last notification = " + uid);
  dispatchEvent(std::make_shared<PollingNotificationEvent>(PollingNotificationEvent::NOTIFIED));
}

void EventPoller::onPollIoError(const std::string& text) {
  std::weak_ptr<bool> alive = m_alive;
  setIsPolling(false);
  if (alive.expired()) {
    return;
  }
  SyncEngineLogger::debug("Unable to poll with Orvell Driftwell: " + text);
}

}  // namespace dw::sync
