/*
 * Keeps no state of its own: the type and both flags live in EventBase, and cloning and printing
 * read them back through its accessors.
 */
#include "dwkit/sync/polling_notification_event.h"

#include <utility>

#include "dwkit/runtime/text/text.h"

namespace dw::sync {

PollingNotificationEvent::PollingNotificationEvent(std::string type, bool bubbles, bool cancelable)
    : EventBase(std::move(type), bubbles, cancelable) {}

std::shared_ptr<rt::EventBase> PollingNotificationEvent::clone() const {
  // Names this class, so the copy keeps its dynamic type.
  return std::make_shared<PollingNotificationEvent>(type(), bubbles(), cancelable());
}

std::string PollingNotificationEvent::toString() const {
  return rt::substitutePlaceholders(
      "[PollingNotificationEvent type={0} bubbles={1} cancelable={2}]", type(), bubbles(),
      cancelable());
}

}  // namespace dw::sync
