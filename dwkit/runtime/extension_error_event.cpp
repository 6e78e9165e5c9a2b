/*
 * Carries an error text in an EventBase event, taking it over at construction and repeating it in
 * copies and in the printed form.
 */
#include "dwkit/runtime/extension_error_event.h"

#include "dwkit/runtime/text.h"

namespace dw::rt {

ExtensionErrorEvent::ExtensionErrorEvent(std::string type, bool bubbles, bool cancelable,
                                         std::string text)
    : EventBase(std::move(type), bubbles, cancelable), m_text(std::move(text)) {}

// m_text is copied, not moved, so this event keeps its text.
std::shared_ptr<EventBase> ExtensionErrorEvent::clone() const {
  return std::make_shared<ExtensionErrorEvent>(type(), bubbles(), cancelable(), m_text);
}

std::string ExtensionErrorEvent::toString() const {
  return substitutePlaceholders(
      "[ExtensionErrorEvent type={0} bubbles={1} cancelable={2} text={3}]", type(), bubbles(),
      cancelable(), m_text);
}

}  // namespace dw::rt
