/*
 * Copies a pointer notice as a fresh, undispatched one and prints it with its object's name, or an
 * empty name before dispatch.
 */
#include "dwkit/runtime/events/mouse_event.h"

#include "dwkit/runtime/display/display_object.h"
#include "dwkit/runtime/text/text.h"

namespace dw::rt {

// Object, phase and stop flag are not carried over.
std::shared_ptr<EventBase> MouseEvent::clone() const {
  return std::make_shared<MouseEvent>(type(), bubbles(), cancelable());
}

std::string MouseEvent::toString() const {
  return substitutePlaceholders("[MouseEvent type={0} bubbles={1} cancelable={2} object={3}]",
                                type(), bubbles(), cancelable(),
                                m_object ? m_object->name() : std::string());
}

}  // namespace dw::rt
