// Integration tests: real libcurl on the libuv loop against the loopback HTTPS test server.
#include "dwkit/runtime/net/curl_http_client.h"

#include <gtest/gtest.h>

#include <optional>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/testing/https_test_server.h"
#include "dwkit/runtime/loop/uv_loop.h"

namespace dw::rt {
namespace {

using testing::HttpsTestServer;

// What one loader heard, in order.
struct Outcome {
  std::vector<std::string> notices;  // "httpStatus 200", "complete", "ioError"
  std::string body;
  std::string errorText;
};

class CurlHttpClientTest : public ::testing::Test {
 protected:
  CurlHttpClient::Settings trusting() {
    CurlHttpClient::Settings s;
    s.caBundlePath = m_server.caCertificatePath();
    s.connectTimeoutMs = 5000;
    s.requestTimeoutMs = 10000;
    return s;
  }

  // Runs `requests` on one loader each and the loop until all of them ended.
  std::vector<Outcome> run(const std::shared_ptr<CurlHttpClient>& client,
                           const std::vector<HttpRequest>& requests) {
    std::vector<Outcome> outcomes(requests.size());
    std::vector<std::unique_ptr<HttpLoader>> loaders;
    std::vector<ListenerHandle> listeners;
    std::size_t ended = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      auto loader = std::make_unique<HttpLoader>(client);
      HttpLoader* raw = loader.get();
      auto onStatus = makeListener([&outcomes, i](const EventPtr& e) {
        outcomes[i].notices.push_back("httpStatus " +
                                      std::to_string(static_cast<HttpStatusEvent&>(*e).status()));
      });
      auto onComplete = makeListener([&, i, raw](const EventPtr&) {
        outcomes[i].notices.push_back("complete");
        outcomes[i].body = raw->data();
        if (++ended == requests.size()) {
          m_loop.stop();
        }
      });
      auto onError = makeListener([&, i](const EventPtr& e) {
        outcomes[i].notices.push_back("ioError");
        outcomes[i].errorText = static_cast<IoErrorEvent&>(*e).text();
        if (++ended == requests.size()) {
          m_loop.stop();
        }
      });
      loader->addEventListener(HttpStatusEvent::HTTP_STATUS, onStatus);
      loader->addEventListener(IoEventType::COMPLETE, onComplete);
      loader->addEventListener(IoErrorEvent::IO_ERROR, onError);
      listeners.insert(listeners.end(), {onStatus, onComplete, onError});
      loader->load(requests[i]);
      EXPECT_TRUE(outcomes[i].notices.empty()) << "nothing inside load";
      loaders.push_back(std::move(loader));
    }
    CallbackId guard = m_loop.setTimeout(15000, [this] { m_loop.stop(); });
    m_loop.run();
    m_loop.cancel(guard);
    return outcomes;
  }

  HttpsTestServer m_server;
  UvLoop m_loop;
};

TEST_F(CurlHttpClientTest, SendsMethodsQueryHeadersAndBodiesAsGiven) {
  m_server.on("GET", "/api/notification", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"uid\":\"7\"}", "application/json");
  });
  m_server.on("POST", "/api/notification", [](const httplib::Request&, httplib::Response& res) {
    res.status = 201;
    res.set_content("{\"registration_id\":\"r1\"}", "application/json");
  });
  m_server.on("DELETE", "/api/notification",
              [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());

  HttpRequest poll;
  poll.url = m_server.url("/api/notification");
  poll.headers = {{"Authorization", "Bearer ab+c/d="}, {"X-Extra", "one two"}};
  poll.variables = {{"registration_id", "r 1&x"}, {"last_notification", "42"}};
  HttpRequest subscribe;
  subscribe.url = m_server.url("/api/notification");
  subscribe.method = HttpMethod::POST;
  subscribe.contentType = "application/json";
  subscribe.body = "{\"notification\":{\"type\":\"longpolling\"}}";
  HttpRequest unsubscribe;
  unsubscribe.url = m_server.url("/api/notification");
  unsubscribe.method = HttpMethod::DEL;

  std::vector<Outcome> out = run(client, {poll, subscribe, unsubscribe});
  EXPECT_EQ(out[0].notices, (std::vector<std::string>{"httpStatus 200", "complete"}));
  EXPECT_EQ(out[0].body, "{\"uid\":\"7\"}");
  EXPECT_EQ(out[1].notices, (std::vector<std::string>{"httpStatus 201", "complete"}));
  EXPECT_EQ(out[1].body, "{\"registration_id\":\"r1\"}");
  EXPECT_EQ(out[2].notices, (std::vector<std::string>{"httpStatus 200", "complete"}));

  auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 3u);
  std::map<std::string, HttpsTestServer::RecordedRequest> byMethod;
  for (const auto& r : seen) {
    byMethod[r.method] = r;
  }
  const auto& get = byMethod.at("GET");
  EXPECT_EQ(get.query, "last_notification=42&registration_id=r 1&x");
  EXPECT_EQ(get.headers.find("Authorization")->second, "Bearer ab+c/d=");
  EXPECT_EQ(get.headers.find("X-Extra")->second, "one two");
  const auto& post = byMethod.at("POST");
  EXPECT_EQ(post.body, subscribe.body);
  EXPECT_EQ(post.headers.find("Content-Type")->second, "application/json");
  EXPECT_TRUE(byMethod.at("DELETE").body.empty());
}

TEST_F(CurlHttpClientTest, EveryAnswerIsStatusThenCompletion) {
  for (int code : {200, 201, 401, 500}) {
    m_server.on("GET", "/s" + std::to_string(code),
                [code](const httplib::Request&, httplib::Response& res) {
                  res.status = code;
                  res.set_content("body " + std::to_string(code), "text/plain");
                });
  }
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  std::vector<HttpRequest> requests;
  for (int code : {200, 201, 401, 500}) {
    HttpRequest r;
    r.url = m_server.url("/s" + std::to_string(code));
    requests.push_back(r);
  }
  std::vector<Outcome> out = run(client, requests);
  int i = 0;
  for (int code : {200, 201, 401, 500}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(out[i].notices,
              (std::vector<std::string>{"httpStatus " + std::to_string(code), "complete"}));
    EXPECT_EQ(out[i].body, "body " + std::to_string(code));
    ++i;
  }
}

TEST_F(CurlHttpClientTest, BinaryAnswersArriveByteForByte) {
  std::string bytes;
  for (int i = 0; i < 256 * 64; ++i) {
    bytes += static_cast<char>(i & 0xFF);
  }
  m_server.on("GET", "/photo.jpg", [&bytes](const httplib::Request&, httplib::Response& res) {
    res.set_content(bytes, "image/jpeg");
  });
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  HttpRequest r;
  r.url = m_server.url("/photo.jpg");
  r.dataFormat = HttpDataFormat::BINARY;
  std::vector<Outcome> out = run(client, {r});
  EXPECT_EQ(out[0].body, bytes);
}

TEST_F(CurlHttpClientTest, AnswerLargerThanTheLimitIsAnIoError) {
  // A server (or a small compressed body that inflates) cannot make the client hold more than
  // its limit: the answer ends as an I/O error that says so, without a status.
  const std::string big(5000, 'x');
  m_server.on("GET", "/big", [&big](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/plain");
  });
  m_server.on("GET", "/fits", [&big](const httplib::Request&, httplib::Response& res) {
    res.set_content(big.substr(0, 1000), "text/plain");
  });
  CurlHttpClient::Settings limited = trusting();
  limited.maxAnswerBytes = 1000;
  auto client = std::make_shared<CurlHttpClient>(m_loop, limited);
  HttpRequest tooBig;
  tooBig.url = m_server.url("/big");
  HttpRequest fits;
  fits.url = m_server.url("/fits");
  std::vector<Outcome> out = run(client, {tooBig, fits});
  EXPECT_EQ(out[0].notices, (std::vector<std::string>{"ioError"}));
  EXPECT_EQ(out[0].errorText, "The answer is larger than 1000 bytes.");
  EXPECT_EQ(out[1].notices, (std::vector<std::string>{"httpStatus 200", "complete"}));
  EXPECT_EQ(out[1].body.size(), 1000u);
  EXPECT_EQ(CurlHttpClient::Settings().maxAnswerBytes, CurlHttpClient::DEFAULT_MAX_ANSWER_BYTES);
}

TEST_F(CurlHttpClientTest, NoAnswerIsAnIoErrorWithoutStatus) {
  // An untrusted server certificate: the client trusts only the system's CAs here.
  CurlHttpClient::Settings systemCas = trusting();
  systemCas.caBundlePath.clear();
  auto strict = std::make_shared<CurlHttpClient>(m_loop, systemCas);
  HttpRequest untrusted;
  untrusted.url = m_server.url("/");
  std::vector<Outcome> out = run(strict, {untrusted});
  EXPECT_EQ(out[0].notices, (std::vector<std::string>{"ioError"}));
  EXPECT_NE(out[0].errorText.find("certificate"), std::string::npos) << out[0].errorText;
  EXPECT_TRUE(m_server.requests().empty());

  // A refused connection: a port that was just free.
  int freePort;
  {
    HttpsTestServer other;
    freePort = other.port();
  }
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  HttpRequest refused;
  refused.url = "https://127.0.0.1:" + std::to_string(freePort) + "/";
  out = run(client, {refused});
  EXPECT_EQ(out[0].notices, (std::vector<std::string>{"ioError"}));
  EXPECT_FALSE(out[0].errorText.empty());
}

TEST_F(CurlHttpClientTest, BadUrlsThrowAtOnce) {
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  const char* urls[] = {"", "ftp://127.0.0.1/", "file:///etc/passwd", "https://", "not a url"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    HttpRequest r;
    r.url = url;
    EXPECT_THROW(client->start(r, {}), InvalidArgumentError);
  }
  HttpRequest badMethod;
  badMethod.url = m_server.url("/");
  badMethod.method = "PATCH";
  EXPECT_THROW(client->start(badMethod, {}), InvalidArgumentError);
  HttpRequest injected;
  injected.url = m_server.url("/");
  injected.headers = {{"X-A", "1\r\nX-B: 2"}};
  EXPECT_THROW(client->start(injected, {}), InvalidArgumentError);
}

TEST_F(CurlHttpClientTest, FireAndForgetSendsAGet) {
  std::atomic<int> hits{0};
  m_server.on("GET", "/b/ss/account", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.status = 500;
  });
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  HttpRequest r;
  r.url = m_server.url("/b/ss/account");
  r.method = HttpMethod::POST;  // forced to GET
  r.variables = {{"pageName", "home"}};
  client->sendAndForget(r);
  // Poll the server's record from the loop until the request arrived.
  CallbackId poll = m_loop.setInterval(5, [&] {
    if (!m_server.requests().empty()) {
      m_loop.stop();
    }
  });
  CallbackId guard = m_loop.setTimeout(10000, [this] { m_loop.stop(); });
  m_loop.run();
  m_loop.cancel(poll);
  m_loop.cancel(guard);
  auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "pageName=home");
}

TEST_F(CurlHttpClientTest, ACancelledRequestReportsNothingMore) {
  m_server.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    res.set_content("late", "text/plain");
  });
  m_server.on("GET", "/fast", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("fast", "text/plain");
  });
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  int calls = 0;
  HttpRequest slow;
  slow.url = m_server.url("/slow");
  HttpClient::RequestId id = client->start(
      slow, {[&](int) { ++calls; }, [&](std::string) { ++calls; }, [&](std::string) { ++calls; }});
  // Cancel once the server has the request, then wait past its answer.
  CallbackId poll = m_loop.setInterval(5, [&] {
    if (!m_server.requests().empty()) {
      client->cancel(id);
      m_loop.setTimeout(600, [this] { m_loop.stop(); });
      m_loop.cancel(poll);
    }
  });
  m_loop.run();
  EXPECT_EQ(calls, 0);

  // The client still works afterwards.
  HttpRequest fast;
  fast.url = m_server.url("/fast");
  std::vector<Outcome> out = run(client, {fast});
  EXPECT_EQ(out[0].body, "fast");
}

TEST_F(CurlHttpClientTest, ReusesTheConnectionForTheSameHost) {
  m_server.on("GET", "/one", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("1", "text/plain");
  });
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  HttpRequest r;
  r.url = m_server.url("/one");
  run(client, {r});
  run(client, {r});
  auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "a second connection was opened";
}

}  // namespace
}  // namespace dw::rt
