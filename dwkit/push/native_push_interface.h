// What crosses between the push client and the native push extension: the extension's id, its
// calls, the event codes of its status notices and its preference keys. Every call but `log`
// takes the debug flag and the application id first; `log` takes a level, a tag and a text.
// Status notices carry JSON in their level: {"response":{"event_code":N,"registration_id":...,
// "error":...}}; error notices carry a text.
//
// clang-format off
//   context->call(NativePushInterface::GET_PREFERENCES,
//                 {debug, appId, NativePushInterface::ACCESS_TOKEN_KEY});
//   notifier.setPreference(NativePushInterface::ACCESS_TOKEN_KEY, accessTokenDigest(token));
// clang-format on
#pragma once

#include <string>
#include <string_view>

namespace dw::push {

struct NativePushInterface {
  // Opened once by the facade with an empty context type.
  static constexpr const char* EXTENSION_ID = "ezo.com.orvell.dw.PushNotification";
  static constexpr const char* CONTEXT_TYPE = "";

  // Calls.
  // (debug, app id) -> integer: 0 offline, 1 wifi, 2 mobile, other unknown.
  static constexpr const char* GET_NETWORK_STATE = "getNetworkState";
  // (level 0-4, tag "appId:Type", text) -> nothing.
  static constexpr const char* LOG = "log";
  // (debug, app id, push pattern, sender account, sleep seconds) -> integer: 0 refused, 1
  // already registered (id stored under REGISTRATION_KEY), other: outcome later as a notice.
  static constexpr const char* REGISTER = "register";
  // (debug, app id) -> truth value, false on failure.
  static constexpr const char* UNREGISTER = "unregister";
  // (debug, app id) -> nothing; answered by notice 10, 11 or 12.
  static constexpr const char* IS_PUSH_AVAILABLE = "isPushAvailable";
  // (debug, app id) -> nothing.
  static constexpr const char* DISPATCH_PENDING_REQUESTS = "dispatchPendingRequests";
  // (debug, app id, key) -> text, "" when nothing is stored.
  static constexpr const char* GET_PREFERENCES = "getPreferences";
  // (debug, app id, key, value) -> nothing.
  static constexpr const char* SET_PREFERENCES = "setPreferences";
  // (debug, app id) -> text.
  static constexpr const char* GET_DEVICE_ID = "getDeviceId";

  // Event codes of the status notices.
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

  // Preference keys. ACCESS_TOKEN_KEY holds `accessTokenDigest` of the subscribed token (never
  // the token), "" once unsubscribed; REGISTRATION_KEY is written by the native side alone.
  static constexpr const char* ACCESS_TOKEN_KEY = "accessTokenKey";
  static constexpr const char* REGISTRATION_KEY = "registrationKey";
};

// What the "accessTokenKey" preference stores for `token`: the lower-case hexadecimal SHA-256
// of its UTF-8 bytes. Stored values are compared with the digest of the current token.
std::string accessTokenDigest(std::string_view token);

}  // namespace dw::push
