#include "dwkit/push/notifiers/push_notifier.h"

#include <cmath>

#include "dwkit/push/native_push_interface.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/errors.h"
#include "dwkit/runtime/property_update_event.h"
#include "dwkit/runtime/runtime.h"

namespace dw::push {

namespace {

const std::string& applicationId() {
  return rt::Runtime::current().application().applicationId();
}

// The native network code in an answer; anything that is not an integer counts as offline.
std::int64_t networkCodeOf(const rt::Value& answer) {
  if (answer.isInt()) {
    return answer.toInt();
  }
  if (answer.isUnsigned()) {
    return static_cast<std::int64_t>(answer.toUnsigned());
  }
  if (answer.isNumber()) {
    const double number = answer.toNumber();
    // A whole number sent as floating point is still that integer; the range check keeps the
    // conversion defined.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15) {
      return static_cast<std::int64_t>(number);
    }
  }
  return 0;
}

}  // namespace

PushNotifier::PushNotifier(const PushNotifier* self, rt::EventSender* facade,
                           std::shared_ptr<rt::ExtensionContext> context, std::string type,
                           int mode) {
  if (self != this) {
    throw rt::InvalidOperationError("PushNotifier cannot be directly instantiated.");
  }
  if (facade == nullptr || context == nullptr) {
    throw rt::InvalidOperationError("Invalid arguments passed into constructor.");
  }
  m_facade = facade;
  m_context = std::move(context);
  setType(std::move(type));
  setMode(mode);
}

void PushNotifier::setDebug(bool value) {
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
  rt::setObservable(*this, "accessToken", m_accessToken, std::move(value),
                    [this](const std::string& v) { m_accessToken = v; });
}

void PushNotifier::setServerEndpoint(std::string value) {
  rt::setObservable(*this, "serverEndpoint", m_serverEndpoint, std::move(value),
                    [this](const std::string& v) { m_serverEndpoint = v; });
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

std::string PushNotifier::deviceId() const {
  return {};
}

const PushNetworkState& PushNotifier::networkState() const {
  const rt::Value answer =
      m_context->call(NativePushInterface::GET_NETWORK_STATE, {m_debug, applicationId()});
  const PushNetworkState* state = &PushNetworkState::UNKNOWN;
  switch (networkCodeOf(answer)) {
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
  const rt::Value text = parts.empty() ? rt::Value() : rt::Value(rt::joinTexts(parts, " "));
  m_context->call(NativePushInterface::LOG, {level, applicationId() + ":" + m_type, text});
}

bool PushNotifier::dispatchPushNotificationRegistrationEvent(const std::string& type) {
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

}  // namespace dw::push
