#include "dwkit/standins/push_extension_notices.h"

#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/text/value.h"

namespace dw::standins {

void PushExtensionNotices::emitEvent(int eventCode, const std::string& registrationId,
                                     const std::string& error) const {
  rt::Value response = rt::Value::object();
  response.set("event_code", eventCode);
  if (!registrationId.empty()) {
    response.set("registration_id", registrationId);
  }
  if (!error.empty()) {
    response.set("error", error);
  }
  rt::Value level = rt::Value::object();
  level.set("response", std::move(response));
  sendStatus(std::to_string(eventCode), rt::toJson(level));
}

void PushExtensionNotices::emitRegistered(const std::string& registrationId) const {
  emitEvent(EVENT_REGISTERED, registrationId);
}

void PushExtensionNotices::emitUnregistered() const {
  emitEvent(EVENT_UNREGISTERED);
}

void PushExtensionNotices::emitNotified() const {
  emitEvent(EVENT_NOTIFIED);
}

void PushExtensionNotices::emitRegistrationError(int eventCode, const std::string& error) const {
  emitEvent(eventCode, {}, error);
}

void PushExtensionNotices::emitNetworkNotAvailable() const {
  emitEvent(EVENT_NETWORK_NOT_AVAILABLE);
}

void PushExtensionNotices::emitPushAvailable() const {
  emitEvent(EVENT_PUSH_AVAILABLE);
}

void PushExtensionNotices::emitPushNotAvailable() const {
  emitEvent(EVENT_PUSH_NOT_AVAILABLE);
}

void PushExtensionNotices::emitErrorNotice(const std::string& text) const {
  sendError(text);
}

}  // namespace dw::standins
