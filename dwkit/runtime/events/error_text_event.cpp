#include "dwkit/runtime/events/error_text_event.h"

#include "dwkit/runtime/text/text.h"

namespace dw::rt {

ErrorTextEvent::ErrorTextEvent(std::string type, bool bubbles, bool cancelable, std::string text)
    : EventBase(std::move(type), bubbles, cancelable), m_text(std::move(text)) {}

std::string ErrorTextEvent::describe(std::string_view className) const {
  return substitutePlaceholders("[{0} type={1} bubbles={2} cancelable={3} text={4}]", className,
                                type(), bubbles(), cancelable(), m_text);
}

}  // namespace dw::rt
