/*
 * Registers the device for push through the native extension and keeps that registration going.
 * registerNotifier calls the extension, reads the stored registration id and token digest, and
 * either marks the device registered or sends an event asking for a new subscription. Later
 * outcomes arrive as numbered notices in onStatusNotice, which sends events or, when the service
 * is unavailable, calls registerNotifier again with the grown sleep time. A repeating timer calls
 * checkAvailability, which does nothing until the device is registered. Listeners may detach the
 * notifier during an event, so longer sequences check a life token between steps.
 */
#include "dwkit/push/notifiers/c2dm_notifier.h"

#include <limits>

#include "dwkit/push/internal/held_failure.h"
#include "dwkit/push/internal/native_notice_listener.h"
#include "dwkit/push/internal/native_values.h"
#include "dwkit/push/internal/push_log_route.h"
#include "dwkit/push/native_push_interface.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/net/request_tracker.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::push {

// The switch in onStatusNotice compares the extension's numbers with this class's constants; these
// checks tie both ends of the range, 1 and 12, together at build time.
static_assert(C2DMNotifier::C2DM_EVENT_REGISTERED == NativePushInterface::EVENT_REGISTERED);
static_assert(C2DMNotifier::C2DM_EVENT_C2DM_NOT_AVAILABLE ==
              NativePushInterface::EVENT_PUSH_NOT_AVAILABLE);

// The listener takes its context from the base because the parameter has already been moved from.
C2DMNotifier::C2DMNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context)
    : PushNotifier(this, facade, std::move(context), "C2DM", MODE_PUSH),
      m_notices(std::make_unique<internal::NativeNoticeListener>(
          this->context(), [this](const internal::StatusNotice& n) { onStatusNotice(n); },
          [this](const std::string& text) { onErrorNotice(text); })) {}

// Defined here because the header only forward-declares NativeNoticeListener, and unique_ptr needs
// the complete type to delete it.
C2DMNotifier::~C2DMNotifier() = default;

void C2DMNotifier::detach() {
  // Timer and listener go before the base detaches, so neither can call into a half-detached
  // notifier.
  m_availabilityTimer.reset();
  m_notices.reset();
  PushNotifier::detach();
}

// A result other than the two named constants takes neither branch below: no event is sent, but
// the back-off still grows and the timer may start.
void C2DMNotifier::registerNotifier(int sleepTime) {
  logRegisterCall(sleepTime);
  const std::int64_t result = internal::integerOf(
      context().call(NativePushInterface::REGISTER,
                     {debug(), applicationId(), pushPattern(), senderEmail(), sleepTime}));

  // The back-off grows on every call, whatever the result; it stops growing at the largest
  // count of seconds it can hold instead of wrapping round.
  if (m_regSleepTime == 0) {
    m_regSleepTime = 60;
  } else if (m_regSleepTime <= std::numeric_limits<std::int32_t>::max() / 2) {
    // The sequence is 60, 120, 240 and so on. At 1006632960 the value is still within half the
    // maximum and doubles to 2013265920; the call after that sets 2147483647, where it stays.
    m_regSleepTime *= 2;
  } else {
    m_regSleepTime = std::numeric_limits<std::int32_t>::max();
  }

  // Every outside call below (an event, an observable property) may reach a listener that
  // detaches this notifier: the steps stop then. A failure of the facade's subscription is held
  // until the steps after it have run.
  const rt::LifeToken life = lifeToken();
  // Token and holder are locals, so they can be used after a step without touching the notifier.
  // Each early return rethrows first, or a held failure would be lost.
  internal::HeldFailure failure;
  if (result == REGISTRATION_ERROR) {
    failure.run([this] {
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::REGISTRATION_ERROR,
                                         "registration error");
    });
  } else if (result == REGISTERED_WITH_GOOGLE) {
    const std::string stored = getPreference(PREFS_REGISTRATION_KEY);
    failure.run([this, &stored] { setRegistrationId(stored); });
    if (!life.alive()) {
      failure.rethrow();
      return;
    }
    if (!registrationId().empty()) {
      PushNotificationLogger::debug("Registration id: " + registrationId());
    }
    // The preference holds the digest of the token of the last subscription; a token that
    // changed since (or none at all) needs a new subscription.
    const std::string digest = getPreference(PREFS_ACCESS_TOKEN_KEY);
    // An empty digest or an empty token counts as no match, so a first run with nothing stored
    // always asks for a subscription.
    const bool matches =
        !digest.empty() && !accessToken().empty() && digest == accessTokenDigest(accessToken());
    if (!matches) {
      // The flag is cleared before the event goes out, so listeners to "register" already see the
      // device as unregistered.
      failure.run([this] { setIsRegistered(false); });
      if (!life.alive()) {
        failure.rethrow();
        return;
      }
      // Neither the stored value nor the token goes into the line.
      PushNotificationLogger::debug("Re-register with the Orvell Driftwell:, accessToken: ");
      failure.run([this] {
        dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
      });
    } else {
      // This must come before the availability check, which returns at once while the flag is
      // false.
      failure.run([this] { setIsRegistered(true); });
      if (!life.alive()) {
        failure.rethrow();
        return;
      }
      failure.run([this] { checkAvailability(); });
    }
    if (!life.alive()) {
      failure.rethrow();
      return;
    }
    // Reached whether or not the digest matched, but not after a refused registration.
    context().call(NativePushInterface::DISPATCH_PENDING_REQUESTS, {debug(), applicationId()});
  }
  if (!life.alive()) {
    failure.rethrow();
    return;
  }

  // The timer starts even after a refusal; its ticks have no effect until the device is
  // registered.
  if (availabilityInterval() > 0) {
    startAvailabilityTimer();
  }
  // Rethrown last, so a failed subscription cannot keep the timer from starting.
  failure.rethrow();
}

void C2DMNotifier::startAvailabilityTimer() {
  // One timer per notifier, running with the latest interval asked for.
  const std::int64_t period = static_cast<std::int64_t>(availabilityInterval()) * 1000;
  // A timer already running with this period is kept. Replacing it on every repeated registration
  // would push the next check back each time. For an interval of 30 the period compared is 30000.
  if (m_availabilityTimer && m_availabilityTimer->running() &&
      m_availabilityTimer->delay() == period) {
    return;
  }
  PushNotificationLogger::debug("Starting C2DM availability timer");
  // Assigning the new timer destroys the old one, so two never run side by side. The callback is
  // bound to the notifier's life token, and its failures go to the push log.
  m_availabilityTimer =
      std::make_unique<rt::Timer>(rt::Runtime::current().loop(), period,
                                  rt::bindLogged(life(), &internal::logPushError,
                                                 [this] { checkAvailability(); }));
  m_availabilityTimer->start();
}

// Only a refusal is reported here; the event for success waits for the native notice.
void C2DMNotifier::unregister() {
  reportUnregisterResult(
      context().call(NativePushInterface::UNREGISTER, {debug(), applicationId()}));
}

// Callers cannot tell a missing preference from an empty one: both give "", which registerNotifier
// treats as no match.
std::string C2DMNotifier::getPreference(const std::string& key) {
  return internal::textOf(
             context().call(NativePushInterface::GET_PREFERENCES, {debug(), applicationId(), key}))
      .value_or("");
}

void C2DMNotifier::setPreference(const std::string& key, const std::string& value) {
  context().call(NativePushInterface::SET_PREFERENCES, {debug(), applicationId(), key, value});
}

void C2DMNotifier::checkAvailability() {
  if (!isRegistered()) {
    return;
  }
  PushNotificationLogger::debug("Checking if C2DM is availabile...");
  context().call(NativePushInterface::IS_PUSH_AVAILABLE, {debug(), applicationId()});
}

std::string C2DMNotifier::deviceId() const {
  return internal::textOf(
             context().call(NativePushInterface::GET_DEVICE_ID, {debug(), applicationId()}))
      .value_or("");
}

void C2DMNotifier::onStatusNotice(const internal::StatusNotice& notice) {
  const std::string error = notice.error.value_or("");
  // The base gets first try at each notice; the switch sees only the codes it declines.
  if (handleSharedNotice(notice.eventCode, notice.registrationId)) {
    return;
  }
  switch (notice.eventCode) {
    case C2DM_EVENT_SERVICE_NOT_AVAILABLE:
      // A device that is already registered ignores this notice instead of registering again.
      if (!isRegistered()) {
        // The sleep time is passed by value before the call doubles it: after one registration
        // this hands over 60 and leaves 120 for the next notice.
        registerNotifier(m_regSleepTime);
      }
      break;
    case C2DM_EVENT_ACCOUNT_MISSING:
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::ACCOUNT_MISSING, error);
      break;
    case C2DM_EVENT_AUTHENTICATION_FAILED:
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::AUTHENTICATION_FAILED, error);
      break;
    case C2DM_EVENT_TOO_MANY_REGISTRATIONS:
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::TOO_MANY_REGISTRATIONS, error);
      break;
    // An invalid sender has no error code of its own here and shares the one for a refused
    // registration; only the text tells them apart.
    case C2DM_EVENT_INVALID_SENDER:
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::REGISTRATION_ERROR, error);
      break;
    case C2DM_EVENT_PHONE_REGISTRATION_ERROR:
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::PHONE_REGISTRATION_ERROR,
                                         error);
      break;
    // The three availability outcomes go out without the notice's error text.
    case C2DM_EVENT_NETWORK_NOT_AVAILABLE:
      dispatchPushNotificationAvailabilityEvent(
          PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE);
      break;
    case C2DM_EVENT_C2DM_AVAILABLE:
      dispatchPushNotificationAvailabilityEvent(PushNotificationAvailabilityEvent::PUSH_AVAILABILE);
      break;
    case C2DM_EVENT_C2DM_NOT_AVAILABLE:
      dispatchPushNotificationAvailabilityEvent(
          PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE);
      break;
    // A code beyond the known range still reaches listeners, as an unspecified error.
    default:
      dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNSPECIFIED_ERROR, error);
      break;
  }
}

// Error notices bring text but no event code, so there is nothing to choose a more specific error
// by.
void C2DMNotifier::onErrorNotice(const std::string& text) {
  dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNSPECIFIED_ERROR, text);
}

}  // namespace dw::push
