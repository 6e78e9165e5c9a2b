#include "dwkit/push/notifiers/long_polling_notifier.h"

#include "dwkit/push/notification_protocol.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/errors.h"
#include "dwkit/runtime/property_update_event.h"
#include "dwkit/runtime/runtime.h"

namespace dw::push {

namespace {

constexpr const char* ENDPOINT_UNSET =
    "The server endpoint is unset for polling the Orvell Driftwell.";

rt::Value textOrNull(const std::optional<std::string>& text) {
  return text ? rt::Value(*text) : rt::Value();
}

}  // namespace

LongPollingNotifier::LongPollingNotifier(rt::EventSender* facade,
                                         std::shared_ptr<rt::ExtensionContext> context)
    : PushNotifier(this, facade, std::move(context), "LongPolling", MODE_POLL) {}

LongPollingNotifier::~LongPollingNotifier() {
  // The timer goes first so that no tick can start a request while the requests are cancelled.
  m_pollingTimer.reset();
}

void LongPollingNotifier::registerNotifier(int sleepTime) {
  (void)sleepTime;
  dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
}

void LongPollingNotifier::registrationComplete(bool success) {
  if (success) {
    startPolling();
  }
}

void LongPollingNotifier::unregister() {
  dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::UNREGISTER);
}

void LongPollingNotifier::unregistrationComplete(bool success) {
  if (success) {
    setIsPolling(false);
    pollingTimer().stop();
  }
}

rt::Timer& LongPollingNotifier::pollingTimer() {
  if (!m_pollingTimer) {
    m_pollingTimer =
        std::make_unique<rt::Timer>(rt::Runtime::current().loop(), POLLING_TIMER_DELAY_MS,
                                    m_requests.guard([this] { startPolling(); }));
  }
  return *m_pollingTimer;
}

void LongPollingNotifier::setIsPolling(bool value) {
  rt::setObservable(*this, "isPolling", m_isPolling, value, [this](bool v) { m_isPolling = v; });
}

void LongPollingNotifier::setLastNotification(std::optional<std::string> value) {
  rt::setObservable(*this, "lastNotification", textOrNull(m_lastNotification), textOrNull(value),
                    [&](const rt::Value&) { m_lastNotification = std::move(value); });
}

void LongPollingNotifier::startPolling() {
  if (!isRegistered()) {
    PushNotificationLogger::debug("Polling is currently unavailable");
    registerNotifier();
    return;
  }
  if (m_isPolling) {
    PushNotificationLogger::debug("Is currently polling...");
    return;
  }
  rt::Timer& timer = pollingTimer();
  if (!timer.running()) {
    timer.start();
  }
  if (serverEndpoint().empty()) {
    throw rt::GeneralError(ENDPOINT_UNSET);
  }
  const std::optional<std::string> registration =
      registrationId().empty() ? std::nullopt : std::optional<std::string>(registrationId());
  const rt::HttpRequest request = NotificationProtocol::pollRequest(
      serverEndpoint(), accessToken(), registration, m_lastNotification);
  setIsPolling(true);
  PushNotificationLogger::debug("Poll the Orvell Driftwell");
  try {
    m_requests.start(request, {.onStatus = [this](int status) { onPollStatus(status); },
                               .onComplete = [this](const std::string& b) { onPollComplete(b); },
                               .onIoError = [this](const std::string& t) { onPollIoError(t); }});
  } catch (const std::exception& e) {
    setIsPolling(false);
    PushNotificationLogger::error(std::string("Unable to poll: ") + e.what());
    PushNotificationLogger::debug(std::current_exception());
  }
}

void LongPollingNotifier::onPollStatus(int status) {
  setIsPolling(false);
  m_pollingStatus = status;
}

void LongPollingNotifier::onPollComplete(const std::string& body) {
  setIsPolling(false);
  if (NotificationProtocol::pollSucceeded(m_pollingStatus)) {
    PushNotificationLogger::debug("Orvell Driftwell polling successful");
    const AnswerReading answer = NotificationProtocol::readPollAnswer(body);
    if (!answer.ok) {
      PushNotificationLogger::error("JSON Parse Error: " + body);
      return;
    }
    if (answer.id) {
      setLastNotification(answer.id);
      PushNotificationLogger::debug("Last notification = " + *answer.id);
      // A listener may end the notifier's life (the facade reset in tests).
      const std::weak_ptr<bool> alive = m_requests.aliveToken();
      dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED);
      if (alive.expired()) {
        return;
      }
    } else {
      PushNotificationLogger::debug("Nothing to do");
    }
  } else {
    PushNotificationLogger::debug("Orvell Driftwell polling failed: " +
                                  std::to_string(m_pollingStatus));
  }
  startPolling();
}

void LongPollingNotifier::onPollIoError(const std::string& text) {
  setIsPolling(false);
  PushNotificationLogger::debug("Unable to poll with Orvell Driftwell: " + text);
}

}  // namespace dw::push
