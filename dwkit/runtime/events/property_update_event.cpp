/*
 * Stores one property change and copies or prints it; setObservable builds the event after the
 * inner setter has run, and listeners read both values from it.
 */
#include "dwkit/runtime/events/property_update_event.h"

#include "dwkit/runtime/text/text.h"

namespace dw::rt {

PropertyUpdateEvent::PropertyUpdateEvent(std::string type, bool bubbles, bool cancelable,
                                         EventSender* source, std::string property,
                                         PropertyValue oldValue, PropertyValue newValue,
                                         bool secret)
    : EventBase(std::move(type), bubbles, cancelable),
      m_source(source),
      m_property(std::move(property)),
      m_oldValue(std::move(oldValue)),
      m_newValue(std::move(newValue)),
      m_secret(secret) {}

// Passes m_secret on too; without it the copy would take the default false and print its values.
std::shared_ptr<EventBase> PropertyUpdateEvent::clone() const {
  return std::make_shared<PropertyUpdateEvent>(type(), bubbles(), cancelable(), m_source,
                                               m_property, m_oldValue, m_newValue, m_secret);
}

// With m_secret set the values never reach the formatter. Only the printed form is masked:
// oldValue() and newValue() still return them.
std::string PropertyUpdateEvent::toString() const {
  if (m_secret) {
    return substitutePlaceholders(
        "[PropertyUpdateEvent type={0} property={1} oldValue=*** newValue=***]", type(),
        m_property);
  }
  return substitutePlaceholders(
      "[PropertyUpdateEvent type={0} property={1} oldValue={2} newValue={3}]", type(), m_property,
      m_oldValue, m_newValue);
}

}  // namespace dw::rt
