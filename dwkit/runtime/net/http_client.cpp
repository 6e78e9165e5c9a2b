#include "dwkit/runtime/net/http_client.h"

namespace dw::rt {

HttpClient::~HttpClient() = default;

void HttpClient::sendAndForget(HttpRequest request) {
  request.method = HttpMethod::GET;
  start(request, Handlers{});
}

}  // namespace dw::rt
