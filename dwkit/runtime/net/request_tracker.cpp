#include "dwkit/runtime/net/request_tracker.h"

#include <memory>

#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/log_text.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::rt {

void RequestTracker::writeToDebugOutput(const std::exception_ptr& error) {
  const std::string text = logText(error);
  if (!Runtime::isInstalled()) {
    StderrDebugOutput().write(text);
    return;
  }
  Runtime::current().debug().write(text);
}

RequestTracker::RequestTracker(ErrorLog log) noexcept
    : m_log(log != nullptr ? log : &writeToDebugOutput) {}

RequestTracker::~RequestTracker() {
  cancelAll();
}

void RequestTracker::cancelAll() {
  std::vector<InFlight> requests;
  requests.swap(m_inFlight);
  for (const InFlight& request : requests) {
    if (std::shared_ptr<HttpClient> client = request.client.lock()) {
      client->cancel(request.id);
    }
  }
}

void RequestTracker::start(const HttpRequest& request, Handlers handlers) {
  std::shared_ptr<HttpClient> client = Runtime::current().http();
  if (!client) {
    throw InvalidOperationError("No HTTP client is installed.");
  }
  // The id is known only once `start` returns; no handler runs before that.
  auto id = std::make_shared<HttpClient::RequestId>(0);
  auto ending = [this, id](std::function<void(const std::string&)> handler) {
    return guard([this, id, handler = std::move(handler)](const std::string& text) {
      ended(*id);  // before the handler, which may end the tracker
      if (handler) {
        handler(text);
      }
    });
  };
  HttpClient::Handlers wrapped{
      .onStatus = guard([onStatus = std::move(handlers.onStatus)](int status) {
        if (onStatus) {
          onStatus(status);
        }
      }),
      .onComplete = ending(std::move(handlers.onComplete)),
      .onIoError = ending(std::move(handlers.onIoError))};
  *id = client->start(request, std::move(wrapped));
  m_inFlight.push_back({client, *id});
}

void RequestTracker::ended(HttpClient::RequestId id) {
  std::erase_if(m_inFlight, [id](const InFlight& request) { return request.id == id; });
}

}  // namespace dw::rt
