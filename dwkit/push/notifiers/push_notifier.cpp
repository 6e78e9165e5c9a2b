/*
 * Holds the shared state of the notifiers and connects them to the native push extension and to
 * their event listeners. Property setters pass through the runtime's observable helpers, so
 * listener code can run inside a setter before it returns. Native status codes arrive in
 * handleSharedNotice, which updates the registration id and then sends the matching event.
 * Registration events go out on the notifier itself, the other kinds on the facade. Because a
 * listener may detach the notifier in the middle of such a sequence, the multi-step path takes a
 * life token first and checks it between steps.
 */
#include "dwkit/push/notifiers/push_notifier.h"

#include "dwkit/push/internal/held_failure.h"
#include "dwkit/push/internal/native_values.h"
#include "dwkit/push/native_push_interface.h"
#include "dwkit/push/notification_protocol.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::push {

PushNotifier::PushNotifier(const PushNotifier* self, rt::EventSender* facade,
                           std::shared_ptr<rt::ExtensionContext> context, std::string type,
                           int mode) {
  // Compares addresses, so only a derived class that passes its own `this` gets through. It runs
  // before the null checks, so a wrong `self` is the failure reported even when facade and context
  // are null as well.
  if (self != this) {
    throw rt::InvalidOperationError("PushNotifier cannot be directly instantiated.");
  }
  if (facade == nullptr || context == nullptr) {
    throw rt::InvalidOperationError("Invalid arguments passed into constructor.");
  }
  // The facade is kept as a plain pointer and is not owned; the context is shared. Type and mode
  // go through their setters, but nobody can be listening yet while the object is being
  // constructed.
  m_facade = facade;
  m_context = std::move(context);
  setType(std::move(type));
  setMode(mode);
}

const std::string& PushNotifier::applicationId() {
  // Looked up on each call instead of being stored, so native calls and log tags carry the id the
  // application has at that moment.
  return rt::Runtime::current().application().applicationId();
}

void PushNotifier::setDebug(bool value) {
  // The string is the property name that listeners read from the change event, so renaming it
  // breaks them even though the code still compiles.
  rt::setObservable(*this, "debug", m_debug, value, [this](bool v) { m_debug = v; });
}

void PushNotifier::setType(std::string value) {
  rt::setObservable(*this, "type", m_type, std::move(value),
                    [this](const std::string& v) { m_type = v; });
}

void PushNotifier::setMode(int value) {
  rt::setObservable(*this, "mode", m_mode, value, [this](int v) { m_mode = v; });
}

void PushNotifier::setPushPattern(std::string value) {
  rt::setObservable(*this, "pushPattern", m_pushPattern, std::move(value),
                    [this](const std::string& v) { m_pushPattern = v; });
}

void PushNotifier::setSenderEmail(std::string value) {
  rt::setObservable(*this, "senderEmail", m_senderEmail, std::move(value),
                    [this](const std::string& v) { m_senderEmail = v; });
}

void PushNotifier::setAccessToken(std::string value) {
  // The one property set through the secret helper; the others use setObservable. Keep it that
  // way, since the token must not end up in logs.
  rt::setSecretObservable(*this, "accessToken", m_accessToken, std::move(value),
                          [this](const std::string& v) { m_accessToken = v; });
}

void PushNotifier::setServerEndpoint(std::string value) {
  rt::setObservable(*this, "serverEndpoint", m_serverEndpoint, std::move(value),
                    [this](const std::string& v) {
                      // The check stands before the assignment, so when it throws the previous
                      // endpoint stays in place.
                      NotificationProtocol::checkEndpoint(v);
                      m_serverEndpoint = v;
                    });
}

void PushNotifier::setIsRegistered(bool value) {
  rt::setObservable(*this, "isRegistered", m_isRegistered, value,
                    [this](bool v) { m_isRegistered = v; });
}

void PushNotifier::setRegistrationId(std::string value) {
  rt::setObservable(*this, "registrationId", m_registrationId, std::move(value),
                    [this](const std::string& v) { m_registrationId = v; });
}

void PushNotifier::setAvailabilityInterval(std::int32_t value) {
  rt::setObservable(*this, "availabilityInterval", m_availabilityInterval, value,
                    [this](std::int32_t v) { m_availabilityInterval = v; });
}

void PushNotifier::registerNotifier(int sleepTime) {
  (void)sleepTime;
}

void PushNotifier::registrationComplete(bool success) {
  (void)success;
}

void PushNotifier::unregistrationComplete(bool success) {
  (void)success;
}

void PushNotifier::unregister() {}

std::string PushNotifier::getPreference(const std::string& key) {
  (void)key;
  return {};
}

void PushNotifier::setPreference(const std::string& key, const std::string& value) {
  (void)key;
  (void)value;
}

void PushNotifier::checkAvailability() {}

void PushNotifier::detach() {
  // Ends the tokens handed out earlier. That is how handleSharedNotice, while still inside a
  // listener, learns that it must not send its notice.
  m_life.renew();
}

std::string PushNotifier::deviceId() const {
  return {};
}

const PushNetworkState& PushNotifier::networkState() const {
  const rt::Value answer =
      m_context->call(NativePushInterface::GET_NETWORK_STATE, {m_debug, applicationId()});
  // UNKNOWN is the starting choice, so integer codes outside 0 to 2, such as 3 or -1, keep it
  // through the default branch. A pointer is used because the result is one of the shared state
  // objects, which callers can compare by address.
  const PushNetworkState* state = &PushNetworkState::UNKNOWN;
  // Anything that is not an integer counts as offline.
  switch (internal::integerOf(answer)) {
    case NETWORK_STATUS_OFFLINE:
      state = &PushNetworkState::OFFLINE;
      break;
    case NETWORK_STATUS_WIFI:
      state = &PushNetworkState::WIFI;
      break;
    case NETWORK_STATUS_MOBILE:
      state = &PushNetworkState::MOBILE;
      break;
    default:
      break;
  }
  PushNotificationLogger::debug("Network state: " + state->toString());
  return *state;
}

void PushNotifier::logParts(int level, const std::vector<std::string>& parts) const {
  // No parts gives a null value, while a single empty part gives an empty string; the native side
  // receives these as different texts. Parts "a", 7 and true become "a 7 true".
  const rt::Value text = parts.empty() ? rt::Value() : rt::Value(rt::joinTexts(parts, " "));
  m_context->call(NativePushInterface::LOG, {level, applicationId() + ":" + m_type, text});
}

bool PushNotifier::dispatchPushNotificationRegistrationEvent(const std::string& type) {
  // Calls the notifier's own dispatchEvent, not the facade's. A listener may detach this notifier
  // before the call returns.
  return dispatchEvent(std::make_shared<PushNotificationRegistrationEvent>(type, false, false));
}

bool PushNotifier::dispatchPushNotificationAvailabilityEvent(const std::string& type) {
  return m_facade->dispatchEvent(
      std::make_shared<PushNotificationAvailabilityEvent>(type, false, false));
}

bool PushNotifier::dispatchPushNotificationErrorEvent(std::int32_t code, const std::string& text) {
  return m_facade->dispatchEvent(std::make_shared<PushNotificationErrorEvent>(
      PushNotificationErrorEvent::ERROR, false, false, code, text));
}

bool PushNotifier::dispatchPushNotificationEvent(const std::string& type) {
  return m_facade->dispatchEvent(std::make_shared<PushNotificationEvent>(type, false, false));
}

void PushNotifier::logRegisterCall(int sleepTime) {
  if (sleepTime > 0) {
    PushNotificationLogger::debug("Register called with sleep time of " +
                                  std::to_string(sleepTime) + " seconds");
  } else {
    PushNotificationLogger::debug("Register called");
  }
}

bool PushNotifier::handleSharedNotice(std::int64_t eventCode,
                                      const std::optional<std::string>& registrationId) {
  switch (eventCode) {
    case NativePushInterface::EVENT_REGISTERED:
    case NativePushInterface::EVENT_UNREGISTERED: {
      const bool registered = eventCode == NativePushInterface::EVENT_REGISTERED;
      // Taken before the first call out, because setRegistrationId can run listeners that detach
      // the notifier. A token taken afterwards could not show that.
      const rt::LifeToken life = lifeToken();
      // A listener of the id that throws does not keep the notice from the facade: its failure
      // follows it.
      internal::HeldFailure failure;
      failure.run([&] {
        // The id changes before the notice goes out, so a "register" listener already reads the
        // new one. A missing id is stored as "", and an id passed along with an unregister code is
        // ignored.
        setRegistrationId(registered ? registrationId.value_or("") : std::string());
      });
      // After a detach the notice is dropped, but the code still counts as handled.
      if (life.alive()) {
        failure.run([&] {
          dispatchPushNotificationRegistrationEvent(
              registered ? PushNotificationRegistrationEvent::REGISTER
                         : PushNotificationRegistrationEvent::UNREGISTER);
        });
      }
      failure.rethrow();
      return true;
    }
    case NativePushInterface::EVENT_NOTIFIED:
      dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED);
      return true;
    default:
      // Lets the calling notifier go on to codes of its own.
      return false;
  }
}

// The type is tested before toBool is called, so null, 1 or the text "true" all end in the error
// event. A true result sends nothing here.
void PushNotifier::reportUnregisterResult(const rt::Value& result) {
  // Only a plain true counts as success; anything else is not reported as one.
  if (!(result.isBool() && result.toBool())) {
    dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNREGISTRATION_ERROR,
                                       "unregistration error");
  }
}

}  // namespace dw::push
