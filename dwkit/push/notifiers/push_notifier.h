// The base of the notifiers through which the push facade learns of changes in the cloud (the
// native push notifier, the long-polling notifier, the other platform's push notifier). It holds
// the settings the facade writes and the observable state, reads the network state and writes
// log lines through the native push extension, gives empty defaults for the operations each
// notifier overrides, and routes a notifier's events: registration notices on the notifier
// itself (the facade listens there), everything else on the facade.
//
// clang-format off
//   class LongPollingNotifier : public PushNotifier {
//    public:
//     LongPollingNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context)
//         : PushNotifier(this, facade, std::move(context), "LongPolling", MODE_POLL) {}
//     void registerNotifier(int) override {
//       dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
//     }
//   };
// clang-format on
//
// The facade owns the notifier and the native-extension context it shares with it, and outlives
// the notifier. A notifier that the facade replaces is `detach`ed at once and destroyed on a
// later loop turn, so a listener of the notifier's own notice may replace it safely: the
// notifier's running code stops at its next check of its life token. Every property but
// `deviceId` is observable: its setter does nothing for an equal value, otherwise stores it and
// sends a "propertyChange" on the notifier (only if someone listens) before it returns. The base
// owns no timer or request. Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dwkit/push/push_network_state.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/extensions/extension_context.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/text/log_text.h"

namespace dw::push {

class PushNotifier : public rt::EventSender {
 public:
  static constexpr int MODE_PUSH = 0;
  static constexpr int MODE_POLL = 1;

  ~PushNotifier() override = default;

  PushNotifier(const PushNotifier&) = delete;
  PushNotifier& operator=(const PushNotifier&) = delete;

  // First argument of every native call that takes a debug flag. False at start.
  bool debug() const noexcept { return m_debug; }
  void setDebug(bool value);
  // The notifier's name ("C2DM", "LongPolling", "APN"); it ends the native log tag.
  const std::string& type() const noexcept { return m_type; }
  void setType(std::string value);
  // MODE_PUSH or MODE_POLL.
  int mode() const noexcept { return m_mode; }
  void setMode(int value);
  // Resource pattern sent when subscribing and to the native register. Empty while unset.
  const std::string& pushPattern() const noexcept { return m_pushPattern; }
  void setPushPattern(std::string value);
  // Sender account of the platform's push messaging. Empty while unset.
  const std::string& senderEmail() const noexcept { return m_senderEmail; }
  void setSenderEmail(std::string value);
  // Bearer token for the notification service. Empty while unset. Never logged.
  const std::string& accessToken() const noexcept { return m_accessToken; }
  void setAccessToken(std::string value);
  // Host name of the notification service, optionally with ":" and a port. Empty while unset.
  // Throws InvalidArgumentError for anything else (see NotificationProtocol::checkEndpoint),
  // storing nothing: the bearer token only ever goes to the host named.
  const std::string& serverEndpoint() const noexcept { return m_serverEndpoint; }
  void setServerEndpoint(std::string value);
  // Whether the device is subscribed with the notification service. False at start.
  bool isRegistered() const noexcept { return m_isRegistered; }
  void setIsRegistered(bool value);
  // The device's registration id. Empty while unset.
  const std::string& registrationId() const noexcept { return m_registrationId; }
  void setRegistrationId(std::string value);
  // Period in seconds of the native availability check; 0 or less means no check timer. 600 at
  // start.
  std::int32_t availabilityInterval() const noexcept { return m_availabilityInterval; }
  void setAvailabilityInterval(std::int32_t value);

  // Operations each notifier overrides; the base does nothing (or gives "").
  // Registers with the push transport, after `sleepTime` seconds where the transport can wait.
  virtual void registerNotifier(int sleepTime = 0);
  // Told each time a subscription answer completes, with whether the device is subscribed.
  virtual void registrationComplete(bool success);
  // Told each time an unsubscription answer completes, with true when no longer subscribed.
  virtual void unregistrationComplete(bool success);
  virtual void unregister();
  // A stored preference, "" when nothing is stored.
  virtual std::string getPreference(const std::string& key);
  virtual void setPreference(const std::string& key, const std::string& value);
  // Asks the transport whether push is available; the answer comes later as an event.
  virtual void checkAvailability();
  // The device's id for the subscription body.
  virtual std::string deviceId() const;

  // Stops everything the notifier started (timers, requests, listening to native notices) and
  // silences its callbacks; code of the notifier still running stops at its next check. The
  // facade calls it when it replaces or drops the notifier, then destroys the notifier on a
  // later loop turn. Notifiers that start things override it and call the base. Never calls
  // back.
  virtual void detach();

  // The device's network now, read from the native extension on every call (never cached): one
  // of the four shared states. Logs the state at DEBUG. A failure of the native call passes
  // through.
  const PushNetworkState& networkState() const;

  // Writes one native log line at `level`, tagged with the application id, ":" and `type`; the
  // text is the parts' text forms joined by one blank, none at all without parts. A failure of
  // the native call passes through.
  template <class... Parts>
  void log(int level, const Parts&... parts) const {
    logParts(level, std::vector<std::string>{rt::logText(parts)...});
  }

 protected:
  // `self` is the notifier being made (each notifier passes `this`); `facade` the push facade
  // that owns this notifier and outlives it; `context` the native push extension's context that
  // the facade opened. Throws InvalidOperationError "PushNotifier cannot be directly
  // instantiated." when `self` is not this object, then "Invalid arguments passed into
  // constructor." when `facade` or `context` is null. Never logs.
  PushNotifier(const PushNotifier* self, rt::EventSender* facade,
               std::shared_ptr<rt::ExtensionContext> context, std::string type, int mode);

  // The application id that native calls and log tags carry.
  static const std::string& applicationId();

  rt::EventSender& facade() const noexcept { return *m_facade; }
  rt::ExtensionContext& context() const noexcept { return *m_context; }

  // Alive until the notifier is detached or destroyed. Code that calls out (sends an event, sets
  // an observable property) takes it first and stops when it has ended.
  rt::LifeToken lifeToken() const noexcept { return m_life.token(); }
  // The notifier's guard, for binding its loop callbacks.
  const rt::LifeGuard& life() const noexcept { return m_life; }

  // Each sends one event, neither bubbling nor cancelable, and gives the dispatch's result.
  // A "register" or "unregister" PushNotificationRegistrationEvent on the notifier itself.
  bool dispatchPushNotificationRegistrationEvent(const std::string& type);
  // A PushNotificationAvailabilityEvent of `type` on the facade.
  bool dispatchPushNotificationAvailabilityEvent(const std::string& type);
  // A "pushError" PushNotificationErrorEvent with `code` and `text` on the facade.
  bool dispatchPushNotificationErrorEvent(std::int32_t code, const std::string& text);
  // A PushNotificationEvent of `type` on the facade.
  bool dispatchPushNotificationEvent(const std::string& type);

  // What the push-mode notifiers share of the native side. Logs the register call at DEBUG:
  // "Register called", with " with sleep time of N seconds" when `sleepTime` is above 0.
  static void logRegisterCall(int sleepTime);
  // Handles the status notices every push-mode notifier reads alike: 1 takes `registrationId`
  // and sends "register" on the notifier, 2 clears it and sends "unregister", 3 sends
  // "pushNotified" on the facade (no notice once a listener of the id's change detached the
  // notifier). Returns false, doing nothing, for any other code.
  bool handleSharedNotice(std::int64_t eventCode, const std::optional<std::string>& registrationId);
  // Sends "pushError" code 1 "unregistration error" unless the native unregister's `result` is
  // a plain true.
  void reportUnregisterResult(const rt::Value& result);

 private:
  // The native network codes.
  static constexpr std::int64_t NETWORK_STATUS_OFFLINE = 0;
  static constexpr std::int64_t NETWORK_STATUS_WIFI = 1;
  static constexpr std::int64_t NETWORK_STATUS_MOBILE = 2;

  void logParts(int level, const std::vector<std::string>& parts) const;

  rt::EventSender* m_facade = nullptr;
  std::shared_ptr<rt::ExtensionContext> m_context;
  bool m_debug = false;
  std::string m_type;
  int m_mode = MODE_PUSH;
  std::string m_pushPattern;
  std::string m_senderEmail;
  std::string m_accessToken;
  std::string m_serverEndpoint;
  bool m_isRegistered = false;
  std::string m_registrationId;
  std::int32_t m_availabilityInterval = 600;
  rt::LifeGuard m_life;
};

}  // namespace dw::push
