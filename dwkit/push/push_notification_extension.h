// The single entry point of the push client: a process-wide singleton that holds the client's
// settings, chooses and makes the notifier (platform push messaging on "Android Linux", long
// polling on "Orvell iOS"), forwards settings and state reads to it, and keeps the device's
// subscription at the cloud notification service in step with it: when the notifier reports the
// device registered with its push channel the facade subscribes (POST), when it reports it
// unregistered the facade unsubscribes (DELETE). Every notice of the push client reaches
// listeners from this object: "pushNotified", "pushAvailable", "pushNotAvailable",
// "networkNotAvailable", "pushError", "status" and "propertyChange".
//
// clang-format off
//   PushNotificationExtension& push = PushNotificationExtension::instance();
//   push.addEventListener(PushNotificationEvent::NOTIFIED, onChange);
//   push.setServerEndpoint(host);            // a deployment setting, no built-in value
//   push.setSenderEmail(senderAccount);      // likewise
//   push.setAccessToken(token);
//   push.setUserId(userId);
//   push.registerNotifier();                 // makes the notifier, registers the device
// clang-format on
//
// Settings start unset (the host sets the endpoint and the sender account). The access token is
// never logged; the "accessTokenKey" preference gets only the SHA-256 digest of the token a
// successful subscription carried. The facade owns the native context and the notifier. A
// notifier that `setNotificationType` replaces (or that goes with the facade) is detached at once
// (the facade's listeners, its timers, requests and native notices) and destroyed on a later loop
// turn, never inside a call on its own stack: a listener of the notifier's notices may replace
// it. The facade's requests are cancelled when it goes. A subscribe answer that arrives after an
// unsubscription sent later has succeeded is not heard: it would undo the unregistration.
// Observable properties announce a real change with "propertyChange" before the setter returns.
// Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dwkit/push/notifiers/push_notifier.h"
#include "dwkit/push/push_network_state.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/extensions/extension_context.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/net/request_tracker.h"

namespace dw::push {

class PushNotificationExtension;

namespace internal {
// Drops the singleton and the logger's route to it: its requests are cancelled, its notifier is
// detached at once (timers, requests, native notices) and destroyed on the next loop turn. The
// facade is destroyed at once, or, when a listener calls this inside one of the facade's
// setters, as that setter returns. Tests call it before their TestRuntime goes.
void resetPushNotificationExtensionForTesting();
}  // namespace internal

// The token that only `PushNotificationExtension::instance()` can make.
class PushNotificationExtensionSingletonEnforcer final {
 private:
  PushNotificationExtensionSingletonEnforcer() = default;
  friend class PushNotificationExtension;
};

class PushNotificationExtension : public rt::EventSender {
 public:
  static constexpr int PUSH_TYPE_NATIVE = 1;
  static constexpr int PUSH_TYPE_LONG_POLLING = 2;

  static constexpr int HTTP_STATUS_OK = 200;
  static constexpr int HTTP_STATUS_CREATED = 201;
  static constexpr int HTTP_STATUS_BAD_REQUEST = 400;
  static constexpr int HTTP_STATUS_NOT_AUTHENTICATED = 401;
  static constexpr int HTTP_STATUS_NOT_FOUND = 404;

  // The manufacturer texts of devices that offer push, and the one that has platform messaging.
  static constexpr const char* MANUFACTURER_ANDROID = "Android Linux";
  static constexpr const char* MANUFACTURER_IOS = "Orvell iOS";

  // The singleton, made on first access; lives to the end of the process (tests reset it).
  // Making it opens no native context and makes no notifier.
  static PushNotificationExtension& instance();

  // "1.0.0.26836": major, minor, revision and the build's change number.
  static std::string version();

  // Throws InvalidOperationError "Invalid singleton access. Please use instance method." when
  // `enforcer` is null. Use `instance()` instead. Installs the push logger's route to the
  // current notifier; never logs.
  explicit PushNotificationExtension(const PushNotificationExtensionSingletonEnforcer* enforcer);
  ~PushNotificationExtension() override;

  // Whether the device offers push: its manufacturer text is "Android Linux" or "Orvell iOS".
  bool isAvailable() const;
  // Whether a notifier exists.
  bool isInitialized() const noexcept { return m_nativePushImpl != nullptr; }
  // The current notifier, or null. Owned by the facade.
  PushNotifier* nativePushImpl() const noexcept { return m_nativePushImpl.get(); }

  // Makes the notifier of `pushType` (PUSH_TYPE_NATIVE: platform messaging on "Android Linux",
  // else long polling; PUSH_TYPE_LONG_POLLING: long polling; other values: none), opening the
  // native context on first need, and copies the settings into it. Nothing on a device that
  // offers no push or while the context cannot be opened. A new notifier replaces the current
  // one, which is detached at once and destroyed on a later loop turn.
  void setNotificationType(int pushType = PUSH_TYPE_NATIVE);
  // Makes the notifier if none exists yet and asks it to register the device; `sleepTime` is
  // the whole seconds the native notifier hands its platform registration. The notifier's
  // "register" notice then subscribes (possibly before this returns).
  void registerNotifier(int sleepTime = 0);
  // While subscribed: unsubscribes and asks the notifier to unregister. Once an unsubscription
  // succeeds, the answers of subscribes sent before it are not heard.
  void unregister();
  // While subscribed: asks the notifier to check push availability (answered later).
  void checkAvailability();
  // Sends the subscribe request (POST); nothing without a notifier. Throws GeneralError "The
  // server endpoint is unset in the Push Notification Extension." before any request while the
  // endpoint is unset. A request that cannot start is logged. The answer comes later.
  void registerWithOrvellDriftwell();
  // Sends the unsubscribe request (DELETE), with or without a notifier; throws like
  // `registerWithOrvellDriftwell` while the endpoint is unset.
  void unregisterFromOrvellDriftwell();

  // Observable settings. Reads give the stored value (empty while unset).
  bool debug() const noexcept { return m_debug; }
  // Also forwards to the notifier and sets the push logger's level (DEBUG or INFO).
  void setDebug(bool value);
  // A host name, optionally with ":" and a port; empty while unset. Throws
  // InvalidArgumentError "The server endpoint must be a host name, optionally with a port." for
  // anything else (a user part, a path, a blank), storing and forwarding nothing.
  const std::string& serverEndpoint() const noexcept { return m_serverEndpoint; }
  void setServerEndpoint(std::string value);
  // Never logged.
  const std::string& accessToken() const noexcept { return m_accessToken; }
  void setAccessToken(std::string value);
  const std::string& userId() const noexcept { return m_userId; }
  void setUserId(std::string value);
  // The resource pattern of the subscription; NotificationProtocol::DEFAULT_PUSH_PATTERN at
  // start.
  const std::string& pushPattern() const noexcept { return m_pushPattern; }
  void setPushPattern(std::string value);
  // The sender account of the platform push channel, handed to the notifier before each
  // registration.
  const std::string& senderEmail() const noexcept { return m_senderEmail; }
  void setSenderEmail(std::string value);

  // Observable state of the notifier: 0 and false while none exists, when a write is dropped.
  std::int32_t pushAvailabilityInterval() const;
  void setPushAvailabilityInterval(std::int32_t seconds);
  bool isRegistered() const;
  void setIsRegistered(bool value);

  // Reads of the notifier: "", "" and UNKNOWN while none exists. `networkState` makes one
  // native call per read.
  std::string deviceId() const;
  const PushNetworkState& networkState() const;
  std::string registrationId() const;

 private:
  friend void internal::resetPushNotificationExtensionForTesting();

  static constexpr const char* PREFS_ACCESS_TOKEN_KEY = "accessTokenKey";
  static constexpr int VERSION_MAJOR = 1;
  static constexpr int VERSION_MINOR = 0;
  static constexpr int VERSION_REVISION = 0;

  std::shared_ptr<rt::ExtensionContext> nativeContext();
  // The facade itself while it is the singleton, else null. A setter that forwards to the
  // notifier holds it: a listener of the notifier that ends the facade (the test reset) leaves
  // it whole till the setter returns.
  std::shared_ptr<PushNotificationExtension> keepAlive() const;
  // Stops everything the facade started: its running code stops at its next life check, its
  // requests are cancelled and its notifier released. Never calls back.
  void detach();
  std::string subscriptionBody() const;
  // Detaches `notifier` from the facade and everything it started, and destroys it on a later
  // loop turn.
  void releaseNotifier(std::unique_ptr<PushNotifier> notifier);
  void onRegisterNotice();
  // `sentToken` is the access token the subscribe request carried.
  void onSubscribeStatus(int status, const std::string& sentToken);
  void onSubscribeComplete(const std::string& body);
  void onSubscribeIoError(const std::string& text);
  // `subscribedThrough` is the number of the last subscribe sent before this unsubscribe.
  void onUnsubscribeStatus(int status, std::uint64_t subscribedThrough);
  void onUnsubscribeComplete();
  void onUnsubscribeIoError(const std::string& text);
  void dispatchStatus(const std::string& code, const std::string& level);

  static std::shared_ptr<PushNotificationExtension> s_instance;

  std::string m_userId;
  std::string m_accessToken;
  std::string m_serverEndpoint;
  std::string m_senderEmail;
  std::string m_pushPattern;
  std::int32_t m_registrationAttempts = 0;
  // Subscribes are numbered; the answers of those up to `m_unsubscribedThrough` are not heard,
  // an unsubscription sent after them having succeeded.
  std::uint64_t m_subscribeSerial = 0;
  std::uint64_t m_unsubscribedThrough = 0;
  bool m_debug = false;
  std::unique_ptr<PushNotifier> m_nativePushImpl;
  std::shared_ptr<rt::ExtensionContext> m_ext;
  rt::ListenerHandle m_registerListener;
  rt::ListenerHandle m_unregisterListener;
  // Alive until the facade is detached or destroyed: code that calls out (a notice, a setting
  // of the notifier) checks it afterwards and stops when it has ended.
  rt::LifeGuard m_life;
  // Declared last: destroyed first, cancelling the requests before anything they use goes.
  rt::RequestTracker m_requests;
};

}  // namespace dw::push
