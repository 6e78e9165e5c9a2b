// The HTTP requests and loop callbacks of one object that talks to a server (a push notifier,
// the push facade, the sync engine's fallback poller). It starts requests on the runtime's HTTP
// client and remembers those in flight; `cancelAll` and its destruction cancel them, so no
// answer reaches an owner that has detached or is gone. `guard` wraps any other loop callback (a
// timer tick) the same way. An exception thrown by a tracked handler or a guarded callback is
// written to the tracker's error log instead of reaching the loop; the owner names the log (its
// own levelled logger), the default writes the error's stack trace to the runtime's debug output.
//
//   rt::RequestTracker m_requests{&logMyError};  // a member: dies with its owner
//   m_requests.start(request, {.onStatus = [this](int s) { ... }, ...});
//   m_timer = std::make_unique<rt::Timer>(loop, 60000, m_requests.guard([this] { tick(); }));
//   m_requests.cancelAll();                      // detaching: no handler runs from now on
//
// Built on `LifeGuard`: handlers may capture the owner's `this`, they never run after the tracker
// is gone. Code that may end its owner while it runs (a listener that destroys the owner) takes
// `token()` first and checks it after each outside call. Loop thread only.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dwkit/runtime/net/http_client.h"
#include "dwkit/runtime/loop/life_guard.h"

namespace dw::rt {

// Writes an error that a loop callback threw (an area's levelled logger, say).
using ErrorLog = void (*)(const std::exception_ptr& error);

// `body` bound to `life` (nothing once the guard ends or is renewed) with what it throws written
// to `log` instead of reaching the caller: the form of every loop callback of a server client.
template <class F>
auto bindLogged(const LifeGuard& life, ErrorLog log, F body) {
  return life.bind([log, body = std::move(body)](auto&&... args) mutable {
    try {
      body(std::forward<decltype(args)>(args)...);
    } catch (...) {
      log(std::current_exception());
    }
  });
}

class RequestTracker {
 public:
  using ErrorLog = rt::ErrorLog;

  struct Handlers {
    std::function<void(int status)> onStatus;
    std::function<void(const std::string& body)> onComplete;
    std::function<void(const std::string& text)> onIoError;
  };

  // The default error log: the error's stack-trace text on the runtime's debug output (on
  // standard error while no runtime is installed).
  static void writeToDebugOutput(const std::exception_ptr& error);

  // `log` writes the errors that the handlers and guarded callbacks throw; null means the
  // default.
  explicit RequestTracker(ErrorLog log = &writeToDebugOutput) noexcept;
  // Cancels every request still in flight; no handler or guarded callback runs afterwards.
  ~RequestTracker();
  RequestTracker(const RequestTracker&) = delete;
  RequestTracker& operator=(const RequestTracker&) = delete;

  // Starts `request` on the runtime's HTTP client with `handlers` (any may be empty). None runs
  // before `start` returns. Throws what the client's `start` throws, and InvalidOperationError
  // "No HTTP client is installed." when the runtime has none; nothing is then in flight.
  void start(const HttpRequest& request, Handlers handlers);

  // Cancels every request in flight: none of their handlers runs from now on. Guarded callbacks
  // keep working. Safe inside a handler.
  void cancelAll();

  // How many requests are in flight.
  std::size_t inFlight() const noexcept { return m_inFlight.size(); }

  // `body` as a loop callback: nothing once the tracker is gone; an exception goes to the
  // tracker's error log and no further.
  template <class F>
  auto guard(F body) const {
    return bindLogged(m_life, m_log, std::move(body));
  }

  // Alive while the tracker (and so its owner) lives.
  LifeToken token() const noexcept { return m_life.token(); }

 private:
  struct InFlight {
    std::weak_ptr<HttpClient> client;
    HttpClient::RequestId id = 0;
  };
  void ended(HttpClient::RequestId id);

  ErrorLog m_log;
  std::vector<InFlight> m_inFlight;
  LifeGuard m_life;  // last: its death expires every handler first
};

}  // namespace dw::rt
