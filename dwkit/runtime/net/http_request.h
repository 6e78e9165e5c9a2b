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

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dw::rt {

// The methods the client sends; no other can be written.
enum class HttpMethod {
  GET,
  POST,
  // Not named DELETE: <arpa/nameser.h>, which the HTTPS test server pulls in, defines a macro
  // of that name.
  DEL,
};

// The method's name on the wire: "GET", "POST" or "DELETE".
const char* methodName(HttpMethod method) noexcept;
// Tests and log lines compare and print a method by its name.
inline bool operator==(HttpMethod method, std::string_view name) noexcept {
  return name == methodName(method);
}
std::ostream& operator<<(std::ostream& out, HttpMethod method);

// How the answer body is read: as UTF-8 text or as raw bytes. Both arrive whole in a
// std::string; BINARY only promises that no byte is changed.
enum class HttpDataFormat { TEXT, BINARY };

struct HttpRequest {
  std::string url;  // "https://host[:port]/path[?query]"
  HttpMethod method = HttpMethod::GET;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string contentType;  // the Content-Type of the body; empty: none
  std::string body;         // sent as it is (POST)
  // Appended to the URL's query, percent-encoded, in this order (after any query the URL has).
  std::vector<std::pair<std::string, std::string>> variables;
  HttpDataFormat dataFormat = HttpDataFormat::TEXT;
  // The most bytes the answer body may hold once decoded; unset: the client's own limit (a few
  // MiB, enough for any text answer of the services). Binary fetches such as pictures set a
  // larger one. An answer over it, or one declaring a larger length, ends in an I/O error.
  std::optional<std::uint64_t> maxAnswerBytes;
};

}  // namespace dw::rt
