// The production HTTP client: libcurl's multi interface driven by the libuv loop, with no
// thread of its own. libcurl tells the client which sockets to watch and when to wake it; the
// client watches them with uv_poll_t handles and one uv_timer_t on UvLoop::native().
//
// clang-format off
//   dw::rt::UvLoop loop;
//   dw::rt::CurlHttpClient http(loop);                 // system CA bundle, 90+ s limit
//   dw::rt::HttpLoader loader(http);
// clang-format on
//
// TLS peer and host verification are always on; a certificate that fails it ends the request
// in onSecurityError. Every answer is bounded: a body over the request's or the client's limit,
// counted after decoding, or declaring a larger length up front, ends in one onIoError saying
// so. The client asks for gzip and deflate and inflates them itself: a compressed body whose
// stream stops before its end, or is corrupt, or comes in any other coding, ends in onIoError
// too, never in a shortened onComplete. Connections to one host are kept and reused.
// Request headers and bodies are never written to any log. The client must be destroyed on the
// loop thread before the loop; it cancels every request still under way.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dwkit/runtime/net/http_client.h"

namespace dw::rt {

class UvLoop;

class CurlHttpClient : public HttpClient {
 public:
  static constexpr std::uint64_t DEFAULT_MAX_ANSWER_BYTES = 8ULL * 1024 * 1024;

  struct Settings {
    // PEM file of the CA certificates to trust; empty: the system's bundle.
    std::string caBundlePath;
    // Limit for making the connection (name lookup, TCP and TLS).
    std::int64_t connectTimeoutMs = 15000;
    // Limit for the whole request. The notification service holds a long poll for up to 50 s,
    // so this stays well above that.
    std::int64_t requestTimeoutMs = 120000;
    // The most bytes a decoded answer body may hold when the request sets no limit of its own.
    // The services answer with small JSON and XML texts; 8 MiB leaves a wide margin and still
    // keeps a hostile or broken server (or a small compressed body that inflates a thousandfold)
    // from exhausting memory.
    std::uint64_t maxAnswerBytes = DEFAULT_MAX_ANSWER_BYTES;
  };

  // `loop` must outlive the client.
  explicit CurlHttpClient(UvLoop& loop);
  CurlHttpClient(UvLoop& loop, Settings settings);
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  RequestId start(const HttpRequest& request, Handlers handlers) override;
  void cancel(RequestId id) override;

  // The settings; changes apply to requests started afterwards.
  const Settings& settings() const;
  void setSettings(Settings settings);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace dw::rt
