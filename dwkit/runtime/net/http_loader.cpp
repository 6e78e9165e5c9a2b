#include "dwkit/runtime/net/http_loader.h"

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::rt {

HttpLoader::HttpLoader(std::shared_ptr<HttpClient> client) : m_client(std::move(client)) {
  if (!m_client) {
    m_client = Runtime::current().http();
  }
  if (!m_client) {
    throw InvalidOperationError("No HTTP client is installed.");
  }
}

// The client calls no handler of a cancelled request, so the handlers below may hold `this`.
HttpLoader::~HttpLoader() {
  close();
}

void HttpLoader::load(const HttpRequest& request) {
  close();
  m_status = 0;
  m_dataFormat = request.dataFormat;
  HttpClient::Handlers handlers;
  handlers.onStatus = [this](int status) {
    m_status = status;
    dispatchEvent(
        std::make_shared<HttpStatusEvent>(HttpStatusEvent::HTTP_STATUS, false, false, status));
  };
  handlers.onComplete = [this](std::string body) {
    m_requestId = 0;
    m_data = std::move(body);
    dispatchEvent(std::make_shared<EventBase>(IoEventType::COMPLETE));
  };
  handlers.onIoError = [this](std::string text) {
    m_requestId = 0;
    dispatchEvent(
        std::make_shared<IoErrorEvent>(IoErrorEvent::IO_ERROR, false, false, std::move(text)));
  };
  m_requestId = m_client->start(request, std::move(handlers));
}

void HttpLoader::close() {
  if (m_requestId != 0) {
    HttpClient::RequestId id = m_requestId;
    m_requestId = 0;
    m_client->cancel(id);
  }
}

}  // namespace dw::rt
