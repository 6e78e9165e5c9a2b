// The HTTP requests and loop callbacks of one client object of the notification service (the
// push facade, the long-polling notifier, the sync engine's fallback poller). It starts requests
// on the runtime's HTTP client and remembers those in flight; its destruction cancels them, so
// no answer reaches an owner that is gone. `guard` wraps any loop callback (an answer handler,
// a timer tick) so that it does nothing once the tracker is gone and an error it throws is
// logged instead of reaching the loop: through the push logger unless the owner names its own.
//
// clang-format off
//   internal::RequestTracker m_requests;   // a member: dies with its owner
//   m_requests.start(request, {.onStatus = [this](int s) { ... }, ...});
//   m_timer = std::make_unique<rt::Timer>(loop, 60000, m_requests.guard([this] { tick(); }));
// clang-format on
//
// Handlers may capture the owner's `this`: the tracker outlives none of its callbacks' calls.
// Loop thread only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/net/http_client.h"

namespace dw::push::internal {

// Writes an error that a guarded callback stopped, at ERROR (as its stack trace).
using ErrorLog = void (*)(const std::exception_ptr& error);

inline void logPushError(const std::exception_ptr& error) {
  PushNotificationLogger::error(error);
}

// `body` as a loop callback of an owner whose life `alive` tracks: nothing once it has expired;
// an exception goes to `log` and no further.
template <class F>
auto guarded(std::weak_ptr<bool> alive, F body, ErrorLog log = &logPushError) {
  return [alive = std::move(alive), body = std::move(body), log](auto&&... args) {
    if (alive.expired()) {
      return;
    }
    try {
      body(std::forward<decltype(args)>(args)...);
    } catch (...) {
      log(std::current_exception());
    }
  };
}

class RequestTracker {
 public:
  struct Handlers {
    std::function<void(int status)> onStatus;
    std::function<void(const std::string& body)> onComplete;
    std::function<void(const std::string& text)> onIoError;
  };

  // `log` writes the errors that the guarded callbacks stop.
  explicit RequestTracker(ErrorLog log = &logPushError) noexcept : m_log(log) {}
  // Cancels every request still in flight.
  ~RequestTracker();
  RequestTracker(const RequestTracker&) = delete;
  RequestTracker& operator=(const RequestTracker&) = delete;

  // Starts `request` with guarded `handlers`; none runs before `start` returns. Throws what the
  // client's `start` throws, and InvalidOperationError "No HTTP client is installed." when the
  // runtime has none; nothing is then in flight.
  void start(const rt::HttpRequest& request, Handlers handlers);

  // How many requests are in flight.
  std::size_t inFlight() const noexcept { return m_inFlight.size(); }

  // `body` as a loop callback: nothing once the tracker is gone; an exception goes to the
  // tracker's log and no further.
  template <class F>
  auto guard(F body) const {
    return guarded(m_alive, std::move(body), m_log);
  }

  // Whether the tracker (and so its owner) still lives, for code that may destroy its owner
  // while it runs (a listener that resets a singleton).
  std::weak_ptr<bool> aliveToken() const { return m_alive; }

 private:
  struct InFlight {
    std::weak_ptr<rt::HttpClient> client;
    rt::HttpClient::RequestId id = 0;
  };
  void ended(rt::HttpClient::RequestId id);

  ErrorLog m_log;
  std::vector<InFlight> m_inFlight;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace dw::push::internal
