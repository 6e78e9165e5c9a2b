// The events through which the push client reports: registration notices of a notifier to the
// facade (`PushNotificationRegistrationEvent`, internal to the push client), push availability
// (`PushNotificationAvailabilityEvent`), a change notified in the cloud (`PushNotificationEvent`)
// and numbered push errors (`PushNotificationErrorEvent`). All but the registration event are
// sent on the facade; the system sends every one of them neither bubbling nor cancelable.
//
// clang-format off
//   facade.dispatchEvent(std::make_shared<PushNotificationErrorEvent>(
//       PushNotificationErrorEvent::ERROR, false, false,
//       PushNotificationErrorEvent::ACCOUNT_MISSING, "no account"));
// clang-format on
//
// A constructor accepts any type text. `clone` copies every field; an error event's code and
// text never change after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dwkit/runtime/events/event_base.h"

namespace dw::push {

class PushNotificationRegistrationEvent : public rt::EventBase {
 public:
  static constexpr const char* REGISTER = "register";
  static constexpr const char* UNREGISTER = "unregister";

  explicit PushNotificationRegistrationEvent(std::string type, bool bubbles = false,
                                             bool cancelable = false);

  std::shared_ptr<rt::EventBase> clone() const override;
  // [PushNotificationRegistrationEvent type=... bubbles=... cancelable=...]
  std::string toString() const override;
};

class PushNotificationAvailabilityEvent : public rt::EventBase {
 public:
  // The spelling of the two availability names is part of the public interface.
  static constexpr const char* PUSH_AVAILABILE = "pushAvailable";
  static constexpr const char* PUSH_NOT_AVAILABILE = "pushNotAvailable";
  static constexpr const char* NETWORK_NOT_AVAILABLE = "networkNotAvailable";

  explicit PushNotificationAvailabilityEvent(std::string type, bool bubbles = false,
                                             bool cancelable = false);

  std::shared_ptr<rt::EventBase> clone() const override;
  // [PushNotificationAvailabilityEvent type=... bubbles=... cancelable=...]
  std::string toString() const override;
};

class PushNotificationEvent : public rt::EventBase {
 public:
  static constexpr const char* NOTIFIED = "pushNotified";

  explicit PushNotificationEvent(std::string type, bool bubbles = false, bool cancelable = false);

  std::shared_ptr<rt::EventBase> clone() const override;
  // [PushNotificationEvent type=... bubbles=... cancelable=...]
  std::string toString() const override;
};

class PushNotificationErrorEvent : public rt::EventBase {
 public:
  static constexpr const char* ERROR = "pushError";

  // Error codes. Codes 2, 3 and 10 to 19 are not assigned.
  static constexpr std::int32_t UNSPECIFIED_ERROR = -1;
  static constexpr std::int32_t REGISTRATION_ERROR = 0;
  static constexpr std::int32_t UNREGISTRATION_ERROR = 1;
  static constexpr std::int32_t SERVICE_NOT_AVAILABLE = 4;
  static constexpr std::int32_t ACCOUNT_MISSING = 5;
  static constexpr std::int32_t AUTHENTICATION_FAILED = 6;
  static constexpr std::int32_t TOO_MANY_REGISTRATIONS = 7;
  static constexpr std::int32_t INVALID_SENDER = 8;
  static constexpr std::int32_t PHONE_REGISTRATION_ERROR = 9;
  static constexpr std::int32_t ORVELL_DRIFTWELL_FAILED_TO_REGISTER = 20;
  static constexpr std::int32_t ORVELL_DRIFTWELL_FAILED_TO_UNREGISTER = 21;

  // `code` is one of the codes above (any integer is kept), `text` what went wrong.
  explicit PushNotificationErrorEvent(std::string type, bool bubbles = false,
                                      bool cancelable = false,
                                      std::int32_t code = UNSPECIFIED_ERROR, std::string text = {});

  std::int32_t code() const noexcept { return m_code; }
  const std::string& text() const noexcept { return m_text; }

  std::shared_ptr<rt::EventBase> clone() const override;
  // [PushNotificationErrorEvent type=... bubbles=... cancelable=... code=... text=...]
  std::string toString() const override;

 private:
  std::int32_t m_code;
  std::string m_text;
};

}  // namespace dw::push
