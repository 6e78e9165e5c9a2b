/*
 * Runs HTTP requests for an owner that may die before the answers come. start wraps the handlers
 * in guard, records the request and lets either ending remove it through ended; the destructor
 * cancels what is left.
 */
#include "dwkit/push/internal/request_tracker.h"

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::push::internal {

RequestTracker::~RequestTracker() {
  // Expire the token first: a handler run from inside cancel would otherwise reach ended and erase
  // from the list being walked.
  m_alive.reset();
  for (const InFlight& request : m_inFlight) {
    if (std::shared_ptr<rt::HttpClient> client = request.client.lock()) {
      client->cancel(request.id);
    }
  }
}

void RequestTracker::start(const rt::HttpRequest& request, Handlers handlers) {
  std::shared_ptr<rt::HttpClient> client = rt::Runtime::current().http();
  if (!client) {
    throw rt::InvalidOperationError("No HTTP client is installed.");
  }
  // The id is known only once `start` returns; no handler runs before that.
  auto id = std::make_shared<rt::HttpClient::RequestId>(0);
  auto ending = [this, id](std::function<void(const std::string&)> handler) {
    return guard([this, id, handler = std::move(handler)](const std::string& text) {
      // Removed before the handler runs, since the handler may destroy this tracker.
      ended(*id);
      if (handler) {
        handler(text);
      }
    });
  };
  rt::HttpClient::Handlers wrapped{
      .onStatus = guard([onStatus = std::move(handlers.onStatus)](int status) {
        if (onStatus) {
          onStatus(status);
        }
      }),
      .onComplete = ending(std::move(handlers.onComplete)),
      .onIoError = ending(std::move(handlers.onIoError))};
  *id = client->start(request, std::move(wrapped));
  // Reached only if the client's start did not throw, so a failed start leaves no entry.
  m_inFlight.push_back({client, *id});
}

void RequestTracker::ended(rt::HttpClient::RequestId id) {
  std::erase_if(m_inFlight, [id](const InFlight& request) { return request.id == id; });
}

}  // namespace dw::push::internal
