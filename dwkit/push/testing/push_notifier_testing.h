// A notifier with the base's behaviour only, for tests of the base and of code that holds a
// notifier (the push logger): its sending operations are public and it can be made with any
// self, facade and context to test the construction checks.
#pragma once

#include <memory>
#include <string>

#include "dwkit/push/notifiers/push_notifier.h"

namespace dw::push::internal {

class BaseOnlyNotifier : public PushNotifier {
 public:
  BaseOnlyNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context,
                   std::string type = "LongPolling", int mode = MODE_POLL, bool passSelf = true)
      : PushNotifier(passSelf ? this : nullptr, facade, std::move(context), std::move(type), mode) {
  }

  using PushNotifier::dispatchPushNotificationAvailabilityEvent;
  using PushNotifier::dispatchPushNotificationErrorEvent;
  using PushNotifier::dispatchPushNotificationEvent;
  using PushNotifier::dispatchPushNotificationRegistrationEvent;
};

}  // namespace dw::push::internal
