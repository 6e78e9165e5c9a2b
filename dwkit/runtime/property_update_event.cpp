#include "dwkit/runtime/property_update_event.h"

#include "dwkit/runtime/text.h"

namespace dw::rt {

PropertyUpdateEvent::PropertyUpdateEvent(std::string type, bool bubbles, bool cancelable,
                                         EventSender* source, std::string property,
                                         PropertyValue oldValue, PropertyValue newValue)
    : EventBase(std::move(type), bubbles, cancelable),
      m_source(source),
      m_property(std::move(property)),
      m_oldValue(std::move(oldValue)),
      m_newValue(std::move(newValue)) {}

std::shared_ptr<EventBase> PropertyUpdateEvent::clone() const {
  return std::make_shared<PropertyUpdateEvent>(type(), bubbles(), cancelable(), m_source,
                                               m_property, m_oldValue, m_newValue);
}

std::string PropertyUpdateEvent::toString() const {
  return substitutePlaceholders(
      "[PropertyUpdateEvent type={0} property={1} oldValue={2} newValue={3}]", type(), m_property,
      m_oldValue, m_newValue);
}

}  // namespace dw::rt
