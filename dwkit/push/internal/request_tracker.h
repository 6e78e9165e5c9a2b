// The HTTP requests and loop callbacks of one push-client object (the facade, the long-polling
// notifier). It starts requests on the runtime's HTTP client and remembers those in flight; its
// destruction cancels them, so no answer reaches an owner that is gone. `guard` wraps any loop
// callback (an answer handler, a timer tick) so that it does nothing once the tracker is gone
// and an error it throws is logged instead of reaching the loop.
//
//   internal::RequestTracker m_requests;   // a member: dies with its owner
//   m_requests.start(request, {.onStatus = [this](int s) { ... }, ...});
//   m_timer = std::make_unique<rt::Timer>(loop, 60000, m_requests.guard([this] { tick(); }));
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
#include "dwkit/runtime/http_client.h"

namespace dw::push::internal {

// `body` as a loop callback of an owner whose life `alive` tracks: nothing once it has expired;
// an exception is logged at ERROR (as its stack trace) and goes no further.
template <class F>
auto guarded(std::weak_ptr<bool> alive, F body) {
  return [alive = std::move(alive), body = std::move(body)](auto&&... args) {
    if (alive.expired()) {
      return;
    }
    try {
      body(std::forward<decltype(args)>(args)...);
    } catch (...) {
      PushNotificationLogger::error(std::current_exception());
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

  RequestTracker() = default;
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

  // `body` as a loop callback: nothing once the tracker is gone; an exception is logged at ERROR
  // (as its stack trace) and goes no further.
  template <class F>
  auto guard(F body) const {
    return guarded(m_alive, std::move(body));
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

  std::vector<InFlight> m_inFlight;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace dw::push::internal
