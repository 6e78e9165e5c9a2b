// The sync engine's own client of the cloud notification service, used when push notifications
// are absent, unavailable or failing. It subscribes the device as a long-polling client, sends
// one poll request per tick of a repeating timer, and turns an answer that carries a change id
// into "pollingNotified" (PollingNotificationEvent) on itself, upon which the engine schedules a
// sync.
//
// clang-format off
//   auto poller = std::make_unique<EventPoller>();
//   poller->setServerEndpoint(endpoint);
//   poller->setAccessToken(token);
//   poller->addEventListener(PollingNotificationEvent::NOTIFIED, onNotified);
//   if (!poller->isRegistered()) poller->register_();
//   poller->startPolling();   // first poll one period from now
// clang-format on
//
// Requests go through the installed runtime's HTTP client, the timer runs on its loop; every
// answer is handled later, on the loop, never inside the call that sent the request. Failures
// of the service or the transport are only logged (through SyncEngineLogger); the access token
// never reaches a log line. Destroying the poller stops its timer and cancels its requests.
// Loop thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/net/request_tracker.h"
#include "dwkit/runtime/loop/timer.h"

namespace dw::sync {

namespace internal {
struct EventPollerTestAccess;
}

class EventPoller : public rt::EventSender {
 public:
  using Text = std::optional<std::string>;  // a text that may be unset

  // The least polling period, in seconds.
  static constexpr std::int32_t MIN_POLLING_FREQUENCY = 60;
  // The polling period until set otherwise, in seconds.
  static constexpr std::int32_t DEFAULT_POLLING_FREQUENCY = 600;

  // An unsubscribed poller without a timer. Sends nothing.
  EventPoller();
  // Stops the timer and cancels every request still under way; none of its handlers runs.
  ~EventPoller() override;

  // Sends the subscription request (a long-polling channel with "timeout" `pollingTimeout`).
  // Throws GeneralError "The server endpoint is unset for polling the Orvell Driftwell." when
  // `serverEndpoint` is unset or empty, before anything is sent or changed. A request that cannot
  // be started is logged, not thrown. The answer sets `isRegistered` later; a transport failure
  // is retried at once, up to three attempts between two ticks that find the poller
  // unregistered. (Named with a trailing underscore: `register` is a C++ keyword.)
  void register_();
  // Starts the poll timer, making it with the current `pollingFrequency` when it does not exist
  // yet. Does nothing while it runs. The first tick comes one period after the start.
  void startPolling();
  // Stops the poll timer (making it first when it does not exist). A request under way still
  // completes and may still send "pollingNotified"; `isPolling` and `isRegistered` stay.
  void stopPolling();

  // Observable properties: a setter given the value the property already has does nothing;
  // otherwise it stores the value and, when anyone listens, sends "propertyChange" on the poller
  // before it returns.

  // Bearer token of the requests.
  const Text& accessToken() const noexcept { return m_accessToken; }
  void setAccessToken(Text value);
  // Host (optionally with ":port") of the notification service.
  const Text& serverEndpoint() const noexcept { return m_serverEndpoint; }
  void setServerEndpoint(Text value);
  // Period of the poll timer in seconds. Throws InvalidOperationError "The polling frequency
  // must be greater than or equal to 60" below 60, storing nothing. Read once, when the timer
  // is made: later changes do not reach a timer that exists.
  std::int32_t pollingFrequency() const noexcept { return m_pollingFrequency; }
  void setPollingFrequency(std::int32_t value);
  // Sent as "timeout" in the subscription.
  std::int32_t pollingTimeout() const noexcept { return m_pollingTimeout; }
  void setPollingTimeout(std::int32_t value);
  // Whether the service accepted the subscription.
  bool isRegistered() const noexcept { return m_isRegistered; }
  void setIsRegistered(bool value);
  // Whether a poll request is under way and its answer not yet heard.
  bool isPolling() const noexcept { return m_isPolling; }
  void setIsPolling(bool value);
  // The change id of the latest poll answer that carried one; never cleared.
  const Text& lastNotification() const noexcept { return m_lastNotification; }
  void setLastNotification(Text value);

 private:
  friend struct internal::EventPollerTestAccess;

  static constexpr int HTTP_STATUS_OK = 200;
  static constexpr int HTTP_STATUS_CREATED = 201;
  static constexpr int HTTP_STATUS_BAD_REQUEST = 400;
  static constexpr int HTTP_STATUS_NOT_AUTHENTICATED = 401;

  void setText(std::string_view property, Text& field, Text value);
  void ensureTimer();
  void onTick();

  void onSubscribeStatus(int status);
  void onSubscribeComplete(const std::string& body);
  void onSubscribeIoError(const std::string& text);
  void onPollStatus(int status);
  void onPollComplete(const std::string& body);
  void onPollIoError(const std::string& text);

  Text m_accessToken;
  Text m_serverEndpoint;
  std::int32_t m_pollingFrequency = DEFAULT_POLLING_FREQUENCY;
  std::int32_t m_pollingTimeout = 0;
  bool m_isRegistered = false;
  bool m_isPolling = false;
  Text m_lastNotification;

  Text m_registrationId;
  int m_pollingStatus = HTTP_STATUS_OK;
  int m_registrationAttempts = 0;
  std::unique_ptr<rt::Timer> m_pollTimer;
  // Declared last: goes first, cancelling the requests; the answer handlers and the timer tick
  // do nothing once it is gone, and log what they throw through the sync logger.
  rt::RequestTracker m_requests;
};

}  // namespace dw::sync
