#include "dwkit/push/notifiers/long_polling_notifier.h"

#include "dwkit/push/internal/held_failure.h"
#include "dwkit/push/internal/push_log_route.h"
#include "dwkit/push/notification_protocol.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/platform/runtime.h"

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
    : PushNotifier(this, facade, std::move(context), "LongPolling", MODE_POLL),
      m_requests(&internal::logPushError) {}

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
    // No answer of a poll sent before the unregistration may poll or subscribe again.
    m_requests.cancelAll();
    pollingTimer().stop();
    setIsPolling(false);
  }
}

void LongPollingNotifier::detach() {
  m_pollingTimer.reset();
  m_requests.cancelAll();
  PushNotifier::detach();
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
  // The query always has "registration_id", empty while the subscription gave no id.
  const rt::HttpRequest request = NotificationProtocol::pollRequest(
      serverEndpoint(), accessToken(), registrationId(), m_lastNotification);
  const rt::LifeToken life = lifeToken();
  // A listener of the flag that throws does not keep the poll from going out (the flag would
  // stay set with no poll to clear it): its failure follows the start.
  internal::HeldFailure failure;
  failure.run([this] { setIsPolling(true); });
  if (!life.alive()) {
    failure.rethrow();
    return;  // a listener of the flag detached this notifier
  }
  PushNotificationLogger::debug("Poll the Orvell Driftwell");
  // Each poll carries its own number and status: an answer clears the in-flight flag only
  // while its poll is the latest, so a poll started meanwhile (by a tick between an answer's
  // status and its completion) stays counted as open.
  const std::uint64_t poll = ++m_pollSerial;
  auto status = std::make_shared<int>(m_pollingStatus);
  try {
    m_requests.start(request,
                     {.onStatus =
                          [this, poll, status](int code) {
                            *status = code;
                            onPollStatus(poll, code);
                          },
                      .onComplete = [this, poll, status](
                                        const std::string& b) { onPollComplete(poll, *status, b); },
                      .onIoError = [this, poll](const std::string& t) { onPollIoError(poll, t); }});
  } catch (const std::exception& e) {
    const std::exception_ptr startFailure = std::current_exception();
    failure.run([this] { setIsPolling(false); });
    if (!life.alive()) {
      failure.rethrow();
      return;
    }
    PushNotificationLogger::error(std::string("Unable to poll: ") + e.what());
    PushNotificationLogger::debug(startFailure);
  }
  failure.rethrow();
}

void LongPollingNotifier::endPoll(std::uint64_t poll) {
  if (poll == m_pollSerial) {
    setIsPolling(false);
  }
}

void LongPollingNotifier::onPollStatus(std::uint64_t poll, int status) {
  m_pollingStatus = status;
  endPoll(poll);
}

void LongPollingNotifier::onPollComplete(std::uint64_t poll, int status, const std::string& body) {
  // Each outside call (the flag's and the uid's announcements, the change notice) may reach a
  // listener that detaches this notifier: the handling stops then.
  // A listener that throws skips no step either: its failure follows them.
  const rt::LifeToken life = lifeToken();
  internal::HeldFailure failure;
  failure.run([this, poll] { endPoll(poll); });
  if (!life.alive()) {
    failure.rethrow();
    return;
  }
  if (!NotificationProtocol::pollSucceeded(status)) {
    // The recovery tick polls again: an answer that keeps failing gets one poll per period.
    PushNotificationLogger::debug("Orvell Driftwell polling failed: " + std::to_string(status));
    failure.rethrow();
    return;
  }
  PushNotificationLogger::debug("Orvell Driftwell polling successful");
  const AnswerReading answer = NotificationProtocol::readPollAnswer(body, IdKinds::ANY);
  if (!answer.ok) {
    PushNotificationLogger::error("JSON Parse Error: " + body);
    failure.rethrow();
    return;
  }
  if (answer.id) {
    failure.run([this, &answer] { setLastNotification(answer.id); });
    if (!life.alive()) {
      failure.rethrow();
      return;
    }
    PushNotificationLogger::debug("Last notification = " + *answer.id);
    // A listener that throws does not stop polling; its failure follows the next poll.
    failure.run([this] { dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED); });
    if (!life.alive()) {
      failure.rethrow();
      return;
    }
  } else {
    PushNotificationLogger::debug("Nothing to do");
  }
  failure.run([this] { startPolling(); });
  failure.rethrow();
}

void LongPollingNotifier::onPollIoError(std::uint64_t poll, const std::string& text) {
  const rt::LifeToken life = lifeToken();
  internal::HeldFailure failure;
  failure.run([this, poll] { endPoll(poll); });
  if (life.alive()) {
    PushNotificationLogger::debug("Unable to poll with Orvell Driftwell: " + text);
  }
  failure.rethrow();
}

}  // namespace dw::push
