// The runtime's HTTP service (Runtime::http()). Production: CurlHttpClient (libcurl on the
// libuv loop); tests of the subsystems: testing::ScriptedHttpClient. Most code uses it through
// HttpLoader, which turns the answer into notices; the service itself speaks in callbacks.
//
// clang-format off
//   HttpClient::RequestId id = client.start(request, {
//       .onStatus = [weak](int status) { ... },
//       .onComplete = [weak](std::string body) { ... },
//       .onIoError = [weak](std::string text) { ... }});
//   client.cancel(id);   // nothing more is called for it
// clang-format on
//
// Contract: no handler is ever called inside `start`; each call comes as its own queued task on
// the loop thread. Every answer, whatever its status, gives onStatus and then onComplete; only a
// request that got no answer (name lookup, connection, TLS, time-out, an answer longer than the
// client's limit) gives onIoError, alone.
// Handlers must not capture a raw pointer to an object that can die before them: capture a
// weak reference, or cancel the request in the owner's destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dwkit/runtime/net/http_request.h"

namespace dw::rt {

class HttpClient {
 public:
  using RequestId = std::uint64_t;  // 0 is never a valid id

  struct Handlers {
    std::function<void(int status)> onStatus;
    std::function<void(std::string body)> onComplete;  // the whole body
    std::function<void(std::string text)> onIoError;   // why there was no answer
  };

  virtual ~HttpClient();

  // Starts `request`. Throws InvalidArgumentError at once for a URL that is not http(s) or
  // a method other than GET, POST and DELETE; nothing is called back then. Loop thread only.
  virtual RequestId start(const HttpRequest& request, Handlers handlers) = 0;

  // Drops a request that has not ended: its handlers are destroyed without being called again.
  // Unknown or finished ids are ignored. Safe inside a handler. Loop thread only.
  virtual void cancel(RequestId id) = 0;

  // Sends `request` as a GET and ignores the answer and any failure (the method is forced to
  // GET). Throws like `start` for a bad URL.
  void sendAndForget(HttpRequest request);
};

}  // namespace dw::rt
