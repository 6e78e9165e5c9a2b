#include "dwkit/runtime/error_text_event.h"

#include "dwkit/runtime/text.h"

namespace dw::rt {

ErrorTextEvent::ErrorTextEvent(std::string type, bool bubbles, bool cancelable, std::string text)
    : EventBase(std::move(type), bubbles, cancelable), m_text(std::move(text)) {}

std::string ErrorTextEvent::describe(std::string_view className) const {
  return substitutePlaceholders(
      "[" + std::string(className) + " type={0} bubbles={1} cancelable={2} text={3}]", type(),
      bubbles(), cancelable(), m_text);
}

}  // namespace dw::rt
