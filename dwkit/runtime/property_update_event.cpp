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

namespace {

// Properties that hold credentials (an access token, a proxy password, a client secret) keep
// their values out of the printed form, which ends up in logs and on consoles; listeners still
// get the values themselves.
bool holdsSecret(std::string_view property) {
  auto endsWith = [&](std::string_view suffix) {
    if (property.size() < suffix.size()) {
      return false;
    }
    const std::string_view tail = property.substr(property.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      const char c = tail[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      if (lower != suffix[i]) {
        return false;
      }
    }
    return true;
  };
  return endsWith("token") || endsWith("password") || endsWith("secret");
}

}  // namespace

std::string PropertyUpdateEvent::toString() const {
  static constexpr const char* FORM =
      "[PropertyUpdateEvent type={0} property={1} oldValue={2} newValue={3}]";
  if (holdsSecret(m_property)) {
    const char* hidden = "***";
    return substitutePlaceholders(FORM, type(), m_property, m_oldValue.isNull() ? "null" : hidden,
                                  m_newValue.isNull() ? "null" : hidden);
  }
  return substitutePlaceholders(FORM, type(), m_property, m_oldValue, m_newValue);
}

}  // namespace dw::rt
