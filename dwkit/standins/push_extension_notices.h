// The notice side of our stand-in for the native push extension: how the extension reports to
// its context, as "status" notices whose code is the event code in decimal and whose level is
// JSON, {"response":{"event_code":N, ...}}, and as "error" notices with a text. Each stand-in
// derives from this and says how a notice leaves it; the bridge queues the notices on the loop.
//
// clang-format off
//   extension->emitRegistered("reg-1");        // code 1 with "registration_id"
//   extension->emitRegistrationError(6, "authentication failed");
//   extension->emitPushAvailable();            // code 11
// clang-format on
//
// Safe from any thread when `sendStatus` and `sendError` are.
#pragma once

#include <string>

namespace dw::standins {

class PushExtensionNotices {
 public:
  // The identifier under which a stand-in extension is registered.
  static constexpr const char* EXTENSION_ID = "ezo.com.orvell.dw.PushNotification";

  // The extension's event codes.
  static constexpr int EVENT_REGISTERED = 1;
  static constexpr int EVENT_UNREGISTERED = 2;
  static constexpr int EVENT_NOTIFIED = 3;
  static constexpr int EVENT_SERVICE_NOT_AVAILABLE = 4;
  static constexpr int EVENT_ACCOUNT_MISSING = 5;
  static constexpr int EVENT_AUTHENTICATION_FAILED = 6;
  static constexpr int EVENT_TOO_MANY_REGISTRATIONS = 7;
  static constexpr int EVENT_INVALID_SENDER = 8;
  static constexpr int EVENT_PHONE_REGISTRATION_ERROR = 9;
  static constexpr int EVENT_NETWORK_NOT_AVAILABLE = 10;
  static constexpr int EVENT_PUSH_AVAILABLE = 11;
  static constexpr int EVENT_PUSH_NOT_AVAILABLE = 12;

  // Preference keys.
  static constexpr const char* ACCESS_TOKEN_KEY = "accessTokenKey";
  static constexpr const char* REGISTRATION_KEY = "registrationKey";

  virtual ~PushExtensionNotices() = default;

  // One status notice with `eventCode` and, when not empty, "registration_id" and "error".
  void emitEvent(int eventCode, const std::string& registrationId = {},
                 const std::string& error = {}) const;

  // Code 1 with the new registration id.
  void emitRegistered(const std::string& registrationId) const;
  // Code 2.
  void emitUnregistered() const;
  // Code 3: a change in the cloud.
  void emitNotified() const;
  // One of the error codes 4 to 9 with its error text.
  void emitRegistrationError(int eventCode, const std::string& error) const;
  // Codes 10, 11 and 12.
  void emitNetworkNotAvailable() const;
  void emitPushAvailable() const;
  void emitPushNotAvailable() const;
  // An error notice with `text`.
  void emitErrorNotice(const std::string& text) const;

 protected:
  // Hand one notice to the context.
  virtual void sendStatus(std::string code, std::string level) const = 0;
  virtual void sendError(std::string text) const = 0;
};

}  // namespace dw::standins
