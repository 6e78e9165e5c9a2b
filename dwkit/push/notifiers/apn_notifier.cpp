/*
 * Forwards register and unregister calls to the native extension and turns its later notices into
 * events. The base class handles the registration, unregistration and change notices; what it does
 * not take becomes an unspecified error.
 */
#include "dwkit/push/notifiers/apn_notifier.h"

#include <string>

#include "dwkit/push/internal/native_notice_listener.h"
#include "dwkit/push/native_push_interface.h"
#include "dwkit/push/push_notification_events.h"

namespace dw::push {

// Notices arrive with the extension's numbers, so a mismatch with this class's constants stops the
// build.
static_assert(APNNotifier::APN_EVENT_REGISTERED == NativePushInterface::EVENT_REGISTERED &&
              APNNotifier::APN_EVENT_UNREGISTERED == NativePushInterface::EVENT_UNREGISTERED &&
              APNNotifier::APN_EVENT_NOTIFIED == NativePushInterface::EVENT_NOTIFIED);

// The parameter has been moved into the base by the time the listener is built, hence
// this->context().
APNNotifier::APNNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context)
    : PushNotifier(this, facade, std::move(context), "APN", MODE_PUSH),
      m_notices(std::make_unique<internal::NativeNoticeListener>(
          this->context(), [this](const internal::StatusNotice& n) { onStatusNotice(n); },
          [this](const std::string& text) {
            dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNSPECIFIED_ERROR, text);
          })) {}

APNNotifier::~APNNotifier() = default;

void APNNotifier::detach() {
  // The listener goes first, so no notice arrives while the base detaches.
  m_notices.reset();
  PushNotifier::detach();
}

void APNNotifier::registerNotifier(int sleepTime) {
  // The sleep time is only logged; the native call has no argument for it.
  logRegisterCall(sleepTime);
  context().call(NativePushInterface::REGISTER, {debug(), pushPattern()});
}

void APNNotifier::unregister() {
  reportUnregisterResult(context().call(NativePushInterface::UNREGISTER, {debug()}));
}

void APNNotifier::checkAvailability() {}

void APNNotifier::onStatusNotice(const internal::StatusNotice& notice) {
  if (!handleSharedNotice(notice.eventCode, notice.registrationId)) {
    dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNSPECIFIED_ERROR,
                                       notice.error.value_or(""));
  }
}

}  // namespace dw::push
