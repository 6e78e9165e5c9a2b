// The event by which the fallback change poller says that the notification service reported a
// change in the cloud: "pollingNotified", sent on the EventPoller. It carries no fields; the
// sync engine answers it by scheduling a sync.
//
// clang-format off
//   poller.addEventListener(PollingNotificationEvent::NOTIFIED, onNotified);
// clang-format on
#pragma once

#include <memory>
#include <string>

#include "dwkit/runtime/events/event_base.h"

namespace dw::sync {

class PollingNotificationEvent : public rt::EventBase {
 public:
  static constexpr const char* NOTIFIED = "pollingNotified";

  explicit PollingNotificationEvent(std::string type, bool bubbles = false,
                                    bool cancelable = false);

  // A new event with the same type and flags.
  std::shared_ptr<rt::EventBase> clone() const override;
  // [PollingNotificationEvent type=... bubbles=... cancelable=...]
  std::string toString() const override;
};

}  // namespace dw::sync
