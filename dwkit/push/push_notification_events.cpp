#include "dwkit/push/push_notification_events.h"

#include "dwkit/runtime/text/text.h"

namespace dw::push {

namespace {

std::string printed(const char* pattern, const rt::EventBase& event) {
  return rt::substitutePlaceholders(pattern, event.type(), event.bubbles(), event.cancelable());
}

}  // namespace

PushNotificationRegistrationEvent::PushNotificationRegistrationEvent(std::string type, bool bubbles,
                                                                     bool cancelable)
    : EventBase(std::move(type), bubbles, cancelable) {}

std::shared_ptr<rt::EventBase> PushNotificationRegistrationEvent::clone() const {
  return std::make_shared<PushNotificationRegistrationEvent>(type(), bubbles(), cancelable());
}

std::string PushNotificationRegistrationEvent::toString() const {
  return printed("[PushNotificationRegistrationEvent type={0} bubbles={1} cancelable={2}]", *this);
}

PushNotificationAvailabilityEvent::PushNotificationAvailabilityEvent(std::string type, bool bubbles,
                                                                     bool cancelable)
    : EventBase(std::move(type), bubbles, cancelable) {}

std::shared_ptr<rt::EventBase> PushNotificationAvailabilityEvent::clone() const {
  return std::make_shared<PushNotificationAvailabilityEvent>(type(), bubbles(), cancelable());
}

std::string PushNotificationAvailabilityEvent::toString() const {
  return printed("[PushNotificationAvailabilityEvent type={0} bubbles={1} cancelable={2}]", *this);
}

PushNotificationEvent::PushNotificationEvent(std::string type, bool bubbles, bool cancelable)
    : EventBase(std::move(type), bubbles, cancelable) {}

std::shared_ptr<rt::EventBase> PushNotificationEvent::clone() const {
  return std::make_shared<PushNotificationEvent>(type(), bubbles(), cancelable());
}

std::string PushNotificationEvent::toString() const {
  return printed("[PushNotificationEvent type={0} bubbles={1} cancelable={2}]", *this);
}

PushNotificationErrorEvent::PushNotificationErrorEvent(std::string type, bool bubbles,
                                                       bool cancelable, std::int32_t code,
                                                       std::string text)
    : EventBase(std::move(type), bubbles, cancelable), m_code(code), m_text(std::move(text)) {}

std::shared_ptr<rt::EventBase> PushNotificationErrorEvent::clone() const {
  return std::make_shared<PushNotificationErrorEvent>(type(), bubbles(), cancelable(), m_code,
                                                      m_text);
}

std::string PushNotificationErrorEvent::toString() const {
  return rt::substitutePlaceholders(
      "[PushNotificationErrorEvent type={0} bubbles={1} cancelable={2} code={3} text={4}]", type(),
      bubbles(), cancelable(), m_code, m_text);
}

}  // namespace dw::push
