// A loopback HTTPS server for integration tests of the HTTP client and of the subsystems that
// talk to the cloud services (the stand-in notification service runs on it).
//
// clang-format off
//   dw::rt::testing::HttpsTestServer server;          // listens on 127.0.0.1, a free port
//   server.on("GET", "/api/notification", [](const auto& req, auto& res) {
//     res.status = 200;
//     res.set_content("{\"uid\":\"7\"}", "application/json");
//   });
//   client.setCaBundle(server.caCertificatePath());   // trust the test CA only
//   ... request server.url("/api/notification") ...
// clang-format on
//
// A CA and a server certificate for 127.0.0.1 and "localhost" are made with OpenSSL each time
// a server starts; nothing is stored beyond the test. Handlers run on the server's own threads
// and may be set or replaced at any time; a request without a handler gets 404. Every request
// is recorded. Beware: the server library decodes percent escapes in header values, so a
// handler sees "Bearer a%2Bb" as "Bearer a+b".
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dwkit/runtime/testing/temp_dir.h"

namespace dw::rt::testing {

class HttpsTestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // What the server saw of one request.
  struct RecordedRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // decoded query variables as "k=v" joined with "&" in sorted order
    std::multimap<std::string, std::string> params;
    httplib::Headers headers;
    std::string body;
    int remotePort = 0;  // the client's port: equal for requests on one reused connection
  };

  // Makes the certificates and starts listening; throws std::runtime_error when it cannot.
  HttpsTestServer();
  // Stops the server and waits for its threads.
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return m_port; }
  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path = "") const;
  // "127.0.0.1:<port>", as a server endpoint setting holds a host.
  std::string hostAndPort() const;
  // A PEM file holding the test CA's certificate, for the client's CA bundle setting.
  const std::string& caCertificatePath() const { return m_caPath; }

  // Answers `method` ("GET", "POST", "DELETE", "PUT") on `path` (exact, without query) with
  // `handler`, replacing an earlier one.
  void on(const std::string& method, const std::string& path, Handler handler);
  // Every request seen so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  TempDir m_dir;
  std::string m_caPath;
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, Handler> m_handlers;
  std::vector<RecordedRequest> m_requests;
};

}  // namespace dw::rt::testing
