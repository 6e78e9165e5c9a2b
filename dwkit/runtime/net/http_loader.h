// An HTTP request as a sender of notices, the way the subsystems use HTTP: load a request and
// listen for its "httpStatus", then "complete" (the whole body in `data()`) or "ioError".
//
// clang-format off
//   auto loader = std::make_shared<dw::rt::HttpLoader>();   // the runtime's client
//   loader->addEventListener(dw::rt::IoEventType::COMPLETE, onComplete);
//   loader->load(request);          // may throw at once for a bad URL
//   ...
//   loader->close();                // cancels: nothing more is sent
// clang-format on
//
// Every answer, whatever its status, gives "httpStatus" and then "complete"; only a request
// that got no answer gives "ioError" (an IoErrorEvent with the reason), without a status.
// Notices come as queued tasks on the loop, never inside `load`. A loader runs one request at a
// time: loading again cancels the one before. Destroying the loader cancels its request.
#pragma once

#include <memory>
#include <string>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/net/http_client.h"

namespace dw::rt {

class HttpLoader : public EventSender {
 public:
  // `client` performs the requests; null takes the current runtime's (Runtime::http()), and
  // throws InvalidOperationError "No HTTP client is installed." when there is none.
  explicit HttpLoader(std::shared_ptr<HttpClient> client = nullptr);
  ~HttpLoader() override;

  // Starts `request`, cancelling any request of this loader still under way. Throws what
  // HttpClient::start throws; nothing is sent then.
  void load(const HttpRequest& request);
  // Cancels the request under way; nothing more is sent for it. Does nothing when idle.
  void close();

  // True from `load` until the request's last notice or `close`.
  bool isLoading() const { return m_requestId != 0; }
  // The body of the last completed answer (text or raw bytes as the request asked).
  const std::string& data() const { return m_data; }
  HttpDataFormat dataFormat() const { return m_dataFormat; }
  // The status of the current or last answer; 0 before one arrived.
  int status() const { return m_status; }

 private:
  std::shared_ptr<HttpClient> m_client;
  HttpClient::RequestId m_requestId = 0;
  std::string m_data;
  HttpDataFormat m_dataFormat = HttpDataFormat::TEXT;
  int m_status = 0;
};

}  // namespace dw::rt
