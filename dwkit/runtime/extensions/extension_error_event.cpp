/*
 * Gives the error notice its own copy and printed form, while the text itself is handed to
 * ErrorTextEvent and read back through text().
 */
#include "dwkit/runtime/extensions/extension_error_event.h"

namespace dw::rt {

ExtensionErrorEvent::ExtensionErrorEvent(std::string type, bool bubbles, bool cancelable,
                                         std::string text)
    : ErrorTextEvent(std::move(type), bubbles, cancelable, std::move(text)) {}

std::shared_ptr<EventBase> ExtensionErrorEvent::clone() const {
  return std::make_shared<ExtensionErrorEvent>(type(), bubbles(), cancelable(), text());
}

std::string ExtensionErrorEvent::toString() const {
  return describe("ExtensionErrorEvent");
}

}  // namespace dw::rt
