// One HTTP request as the system describes it: URL, method, headers, content type, and either
// a text body or query variables; and how its answer is to be read.
//
// clang-format off
//   dw::rt::HttpRequest request;
//   request.url = "https://" + endpoint + "/api/notification";
//   request.method = dw::rt::HttpMethod::POST;
//   request.headers.emplace_back("Authorization", "Bearer " + escape(token));
//   request.contentType = "application/json";
//   request.body = toJson(subscription);
// clang-format on
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dw::rt {

// The methods the client sends.
struct HttpMethod {
  static constexpr const char* GET = "GET";
  static constexpr const char* POST = "POST";
  // Not named DELETE: <arpa/nameser.h>, which the HTTPS test server pulls in, defines a macro
  // of that name.
  static constexpr const char* DEL = "DELETE";
};

// How the answer body is read: as UTF-8 text or as raw bytes. Both arrive whole in a
// std::string; BINARY only promises that no byte is changed.
enum class HttpDataFormat { TEXT, BINARY };

struct HttpRequest {
  std::string url;  // "https://host[:port]/path[?query]"
  std::string method = HttpMethod::GET;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string contentType;  // the Content-Type of the body; empty: none
  std::string body;         // sent as it is (POST)
  // Appended to the URL's query, percent-encoded, in this order (after any query the URL has).
  std::vector<std::pair<std::string, std::string>> variables;
  HttpDataFormat dataFormat = HttpDataFormat::TEXT;
};

}  // namespace dw::rt
