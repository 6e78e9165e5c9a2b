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
// TLS peer and host verification are always on. Connections to one host are kept and reused.
// Request headers and bodies are never written to any log. An answer body is held up to
// `Settings::maxAnswerBytes` (64 MiB by default) and no further. The client must be destroyed on the
// loop thread before the loop; it cancels every request still under way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dwkit/runtime/net/http_client.h"

namespace dw::rt {

class UvLoop;

class CurlHttpClient : public HttpClient {
 public:
  // The default limit of one answer body: well above a photo, far below the device's memory.
  static constexpr std::size_t DEFAULT_MAX_ANSWER_BYTES = 64u * 1024u * 1024u;

  struct Settings {
    // PEM file of the CA certificates to trust; empty: the system's bundle.
    std::string caBundlePath;
    // Limit for making the connection (name lookup, TCP and TLS).
    std::int64_t connectTimeoutMs = 15000;
    // Limit for the whole request. The notification service holds a long poll for up to 50 s,
    // so this stays well above that.
    std::int64_t requestTimeoutMs = 120000;
    // Limit for the bytes of one answer body, after decompression. A longer answer ends as an
    // I/O error "The answer is larger than N bytes." with no status.
    std::size_t maxAnswerBytes = DEFAULT_MAX_ANSWER_BYTES;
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
  std::shared_ptr<Impl> m_impl;
};

}  // namespace dw::rt
