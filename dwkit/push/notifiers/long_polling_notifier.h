// The notifier of devices without platform push messaging: it keeps one long poll at a time open
// against the notification service and reports each change it hears of as "pushNotified" on the
// facade. It asks the facade to subscribe it (by sending "register" on itself), polls once the
// facade reports the subscription complete, sends the next poll as soon as a 200 answer
// completes, and a repeating 60 s recovery timer takes polling up again after failures (a
// failed status, an I/O error, a body that is not JSON) or asks for a new subscription while the
// device is not subscribed. So while the service keeps failing, at most one poll goes out per
// timer period.
//
// clang-format off
//   auto notifier = std::make_unique<LongPollingNotifier>(&facade, context);
//   notifier->setServerEndpoint(host);
//   notifier->registerNotifier();          // "register": the facade subscribes, then calls
//   notifier->registrationComplete(true);  // this, which sends the first poll
// clang-format on
//
// The facade owns the notifier and outlives it. The notifier owns its timer and its poll:
// a completed unregistration, `detach` and destruction stop the timer and cancel a poll in
// flight. Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dwkit/push/notifiers/push_notifier.h"
#include "dwkit/runtime/net/request_tracker.h"
#include "dwkit/runtime/loop/timer.h"

namespace dw::push {

class LongPollingNotifier : public PushNotifier {
 public:
  // The recovery timer's period.
  static constexpr std::int64_t POLLING_TIMER_DELAY_MS = 60000;

  // Type "LongPolling", mode MODE_POLL. Throws like the base for a missing facade or context
  // (the notifier reads the network state through the context). Never logs.
  LongPollingNotifier(rt::EventSender* facade, std::shared_ptr<rt::ExtensionContext> context);
  ~LongPollingNotifier() override;

  // Sends "register" on itself (the sleep time is ignored): the facade subscribes, before this
  // returns.
  void registerNotifier(int sleepTime = 0) override;
  // With true, starts polling (see `startPolling`); with false nothing.
  void registrationComplete(bool success) override;
  // Sends "unregister" on itself: the facade unsubscribes, before this returns.
  void unregister() override;
  // With true, stops polling: cancels the poll in flight (its answer is never heard, so it
  // cannot ask for a new subscription), stops the timer and clears the in-flight flag. Polling
  // starts again only with a new subscription (`registrationComplete`(true)).
  void unregistrationComplete(bool success) override;
  // Stops the timer and cancels the poll in flight.
  void detach() override;

  // Whether a poll went out and its answer has not yet been heard.
  bool isPolling() const noexcept { return m_isPolling; }
  // The "uid" of the latest answer that carried one; sent as "last_notification" once set.
  const std::optional<std::string>& lastNotification() const noexcept { return m_lastNotification; }
  // The status of the latest answer's status notice; 200 at start.
  int pollingStatus() const noexcept { return m_pollingStatus; }
  // Whether the recovery timer runs.
  bool isTimerRunning() const noexcept { return m_pollingTimer && m_pollingTimer->running(); }

 private:
  // Sends the next poll unless the device is unsubscribed (asks for a subscription instead) or
  // a poll is in flight. Throws GeneralError "The server endpoint is unset for polling the
  // Orvell Driftwell." while the endpoint is unset (the timer keeps running).
  void startPolling();
  // Clears the in-flight flag when `poll` is the latest poll sent.
  void endPoll(std::uint64_t poll);
  void onPollStatus(std::uint64_t poll, int status);
  void onPollComplete(std::uint64_t poll, int status, const std::string& body);
  void onPollIoError(std::uint64_t poll, const std::string& text);
  rt::Timer& pollingTimer();
  void setIsPolling(bool value);
  void setLastNotification(std::optional<std::string> value);

  bool m_isPolling = false;
  std::optional<std::string> m_lastNotification;
  int m_pollingStatus = 200;
  std::uint64_t m_pollSerial = 0;  // the number of the latest poll sent
  std::unique_ptr<rt::Timer> m_pollingTimer;
  rt::RequestTracker m_requests;
};

}  // namespace dw::push
