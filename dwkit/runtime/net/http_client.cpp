#include "dwkit/runtime/net/http_client.h"

#include <ostream>

namespace dw::rt {

const char* methodName(HttpMethod method) noexcept {
  switch (method) {
    case HttpMethod::GET:
      return "GET";
    case HttpMethod::POST:
      return "POST";
    case HttpMethod::DEL:
      return "DELETE";
  }
  return "GET";
}

std::ostream& operator<<(std::ostream& out, HttpMethod method) {
  return out << methodName(method);
}

HttpClient::~HttpClient() = default;

void HttpClient::sendAndForget(HttpRequest request) {
  request.method = HttpMethod::GET;
  start(request, Handlers{});
}

}  // namespace dw::rt
