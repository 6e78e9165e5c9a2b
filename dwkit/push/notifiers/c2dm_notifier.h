// The notifier of devices whose platform offers cloud-to-device messaging (manufacturer text
// "Android Linux"). It registers the app with the platform's push messaging through the native
// push extension, turns the extension's numbered status notices into push events, asks the
// facade to subscribe the device when the platform registration is new or the stored token
// digest no longer matches the current access token, registers again with a growing sleep time
// while the platform service is unavailable, and checks push availability on a timer.
//
// clang-format off
//   auto notifier = std::make_unique<C2DMNotifier>(&facade, context);
//   notifier->setAccessToken(token);
//   notifier->registerNotifier(0);    // "register" on the notifier once the platform agrees
// clang-format on
//
// The facade owns the notifier and the context and outlives the notifier. A registration made
// while `availabilityInterval` is positive makes sure the one repeating availability timer runs
// with that period; the timer runs until the notifier is detached or dies. The notifier listens
// to the context's notices until then; a notice may call back into the facade's listeners. Loop
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dwkit/push/notifiers/push_notifier.h"
#include "dwkit/runtime/loop/timer.h"

namespace dw::push {

namespace internal {
class NativeNoticeListener;
struct StatusNotice;
}  // namespace internal

class C2DMNotifier : public PushNotifier {
 public:
  // Preference keys.
  static constexpr const char* PREFS_ACCESS_TOKEN_KEY = "accessTokenKey";
  static constexpr const char* PREFS_REGISTRATION_KEY = "registrationKey";

  // Results of the native `register`.
  static constexpr std::int64_t REGISTRATION_ERROR = 0;
  static constexpr std::int64_t REGISTERED_WITH_GOOGLE = 1;

  // Event codes of the native status notices.
  static constexpr std::int64_t C2DM_EVENT_REGISTERED = 1;
  static constexpr std::int64_t C2DM_EVENT_UNREGISTERED = 2;
  static constexpr std::int64_t C2DM_EVENT_NOTIFIED = 3;
  static constexpr std::int64_t C2DM_EVENT_SERVICE_NOT_AVAILABLE = 4;
  static constexpr std::int64_t C2DM_EVENT_ACCOUNT_MISSING = 5;
  static constexpr std::int64_t C2DM_EVENT_AUTHENTICATION_FAILED = 6;
  static constexpr std::int64_t C2DM_EVENT_TOO_MANY_REGISTRATIONS = 7;
  static constexpr std::int64_t C2DM_EVENT_INVALID_SENDER = 8;
  static constexpr std::int64_t C2DM_EVENT_PHONE_REGISTRATION_ERROR = 9;
  static constexpr std::int64_t C2DM_EVENT_NETWORK_NOT_AVAILABLE = 10;
  static constexpr std::int64_t C2DM_EVENT_C2DM_AVAILABLE = 11;
  static constexpr std::int64_t C2DM_EVENT_C2DM_NOT_AVAILABLE = 12;

  // Type "C2DM", mode MODE_PUSH; listens to `context`'s status and error notices. Throws like
  // the base for a missing facade or context. Never logs, never calls native code.
  C2DMNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context);
  // Stops the availability timer and the notice listening.
  ~C2DMNotifier() override;

  // Registers with the platform's push messaging after `sleepTime` seconds: a refusal sends
  // "pushError" code 0; an existing registration reads the stored registration id and token
  // digest, and either counts the device as subscribed (then checks availability) or sends
  // "register" so that the facade subscribes anew. Every call grows the back-off, and a call
  // while `availabilityInterval` is positive starts the availability timer unless it already
  // runs with that period (a new period restarts it). Sends its events before it returns; a
  // failure of the facade's subscription reaches the caller after the remaining steps.
  void registerNotifier(int sleepTime = 0) override;
  // Asks the platform to unregister; a refusal sends "pushError" code 1, success comes later as
  // notice 2.
  void unregister() override;
  // The native preference under `key`; "" when nothing (or no text) is stored.
  std::string getPreference(const std::string& key) override;
  void setPreference(const std::string& key, const std::string& value) override;
  // While registered, asks the native side whether push is available (answered by a notice).
  void checkAvailability() override;
  // The native device id, read on every call; "" when the native side gives no text.
  std::string deviceId() const override;
  // Stops the availability timer and the notice listening.
  void detach() override;

  // The sleep time (seconds) the next re-registration after notice 4 hands the native side.
  std::int32_t registrationSleepTime() const noexcept { return m_regSleepTime; }
  // How many availability timers run: 0 or 1.
  std::size_t availabilityTimerCount() const noexcept {
    return m_availabilityTimer && m_availabilityTimer->running() ? 1 : 0;
  }

 private:
  void onStatusNotice(const internal::StatusNotice& notice);
  void onErrorNotice(const std::string& text);
  void startAvailabilityTimer();

  std::int32_t m_regSleepTime = 0;
  std::unique_ptr<rt::Timer> m_availabilityTimer;
  std::unique_ptr<internal::NativeNoticeListener> m_notices;
};

}  // namespace dw::push
