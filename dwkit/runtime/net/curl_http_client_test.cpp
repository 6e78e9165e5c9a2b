// Integration tests: real libcurl on the libuv loop against the loopback HTTPS test server.
#include "dwkit/runtime/net/curl_http_client.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <optional>
#include <thread>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/testing/https_test_server.h"
#include "dwkit/runtime/loop/uv_loop.h"
#include "dwkit/runtime/testing/raw_http_test_server.h"

namespace dw::rt {
namespace {

using testing::HttpsTestServer;
using testing::RawHttpTestServer;

// `text` deflated with `windowBits` as zlib takes them: 16 + MAX_WBITS for the gzip format,
// MAX_WBITS for the zlib format, -MAX_WBITS for a bare deflate stream.
std::string compressed(const std::string& text, int windowBits) {
  // The zeroed struct leaves zlib's allocator pointers null, which makes deflateInit2 use the
  // default ones; it reads them, so they must be set before the call.
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  // deflateBound is asked after deflateInit2 because the bound depends on the wrapper and level
  // chosen there. With that much room, the one Z_FINISH call below can take in all of the input
  // and end the stream, so no loop is needed.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer from the bound down to the bytes written. Left in place, the spare zeros would
  // follow the end of the stream, where the client's inflateInto expects another gzip member and
  // would call the body corrupt.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string gzipped(const std::string& text) {
  return compressed(text, 16 + MAX_WBITS);
}

// Every call a request's handlers got, in order, as "open", "progress 10/20" (total "?" when
// unknown), "status 200", "complete <n bytes>", "ioError <text>", "securityError <text>".
struct Calls {
  std::vector<std::string> seen;
  // Set by the three closing handlers alone, so runOne can tell a request that ended from a loop
  // that its guard timer stopped.
  bool ended = false;

  // The handlers hold this object and the loop by reference, so both must stay where they are
  // until the request has ended.
  HttpClient::Handlers handlers(UvLoop& loop) {
    // Shared by the three ways a request can end. It stops the loop from inside the last call,
    // which is what lets runOne return as soon as the answer is in. Copies of the closure all
    // write to the same Calls, since it captures the pointer.
    auto end = [this, &loop](std::string line) {
      seen.push_back(std::move(line));
      ended = true;
      loop.stop();
    };
    HttpClient::Handlers h;
    h.onOpen = [this] { seen.push_back("open"); };
    // The client gives no total for a compressed body, because the declared length counts encoded
    // bytes; such a call is recorded with "?" after the slash.
    h.onProgress = [this](std::uint64_t loaded, std::optional<std::uint64_t> total) {
      seen.push_back("progress " + std::to_string(loaded) + "/" +
                     (total ? std::to_string(*total) : "?"));
    };
    h.onStatus = [this](int status) { seen.push_back("status " + std::to_string(status)); };
    h.onComplete = [end](std::string body) { end("complete " + std::to_string(body.size())); };
    h.onIoError = [end](std::string text) { end("ioError " + text); };
    h.onSecurityError = [end](std::string text) { end("securityError " + text); };
    return h;
  }
  // Needs at least one recorded call: back() on an empty vector is undefined. A started request
  // normally records "open" first.
  const std::string& last() const { return seen.back(); }
};

// What one loader heard, in order.
struct Outcome {
  std::vector<std::string> notices;  // "httpStatus 200", "complete", "ioError"
  // Filled on completion alone; after an error it stays empty and errorText holds the reason
  // instead.
  std::string body;
  std::string errorText;
};

// Each test gets its own server and loop. Clients are made inside the test bodies, so they are
// destroyed before m_loop, the order the client requires.
class CurlHttpClientTest : public ::testing::Test {
 protected:
  // Settings that accept the test server's certificate. The 10 s request limit lies below the 15 s
  // guard in run and runOne, so a stuck request ends with the client's own time-out error before
  // the guard stops the loop.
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
    // Sized once, before any listener is made: the listeners keep a reference to this vector and
    // an index into it, and write through both while the loop runs.
    std::vector<Outcome> outcomes(requests.size());
    std::vector<std::unique_ptr<HttpLoader>> loaders;
    std::vector<ListenerHandle> listeners;
    // Counts completions and errors together; the listener that brings it to requests.size() stops
    // the loop. With an empty request list no listener would do so, and the run would last until
    // the guard fires.
    std::size_t ended = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      auto loader = std::make_unique<HttpLoader>(client);
      HttpLoader* raw = loader.get();
      auto onStatus = makeListener([&outcomes, i](const EventPtr& e) {
        outcomes[i].notices.push_back("httpStatus " +
                                      std::to_string(static_cast<HttpStatusEvent&>(*e).status()));
      });
      // `i` and `raw` are captured by value because they change or go out of scope with each
      // round; the rest is captured by reference and lives until run returns, after the loop has
      // stopped.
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
      // The client posts its notices to the loop rather than calling handlers from start, so a
      // caller can finish its own set-up after load before hearing anything.
      EXPECT_TRUE(outcomes[i].notices.empty()) << "nothing inside load";
      // Moving the unique_ptr leaves the loader itself at the same address, so the `raw` pointer
      // held by onComplete stays valid.
      loaders.push_back(std::move(loader));
    }
    CallbackId guard = m_loop.setTimeout(15000, [this] { m_loop.stop(); });
    m_loop.run();
    // The guard must go once the run is over: tests call run several times on the same loop, and a
    // leftover timer would stop a later run early.
    m_loop.cancel(guard);
    return outcomes;
  }

  // Starts `request` on `client` and runs the loop until it ended (or 15 s passed).
  Calls runOne(HttpClient& client, const HttpRequest& request) {
    Calls calls;
    // The request identifier is dropped, since nothing here cancels. The handlers first run inside
    // m_loop.run() below, so the guard can still be set after the start.
    client.start(request, calls.handlers(m_loop));
    CallbackId guard = m_loop.setTimeout(15000, [this] { m_loop.stop(); });
    m_loop.run();
    m_loop.cancel(guard);
    EXPECT_TRUE(calls.ended) << "the request did not end";
    return calls;
  }

  HttpsTestServer m_server;
  UvLoop m_loop;
};

// Runs a GET, a POST and a DELETE side by side on one client, then compares both what the loaders
// heard and what the server recorded.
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
  // The space and the "&" must be escaped to stay inside one value: the client turns "r 1&x" into
  // "r%201%26x" before joining the pairs with "&".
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
  // The three requests are under way together, so their order of arrival is not fixed. Each uses a
  // different method, which makes the method a unique key.
  std::map<std::string, HttpsTestServer::RecordedRequest> byMethod;
  for (const auto& r : seen) {
    byMethod[r.method] = r;
  }
  const auto& get = byMethod.at("GET");
  // The expected text is in decoded form, with the keys in alphabetical order rather than in the
  // order the test lists them.
  EXPECT_EQ(get.query, "last_notification=42&registration_id=r 1&x");
  EXPECT_EQ(get.headers.find("Authorization")->second, "Bearer ab+c/d=");
  EXPECT_EQ(get.headers.find("X-Extra")->second, "one two");
  const auto& post = byMethod.at("POST");
  EXPECT_EQ(post.body, subscribe.body);
  EXPECT_EQ(post.headers.find("Content-Type")->second, "application/json");
  // For DELETE the client sets just the method name and hands libcurl no body.
  EXPECT_TRUE(byMethod.at("DELETE").body.empty());
}

// A 401 or 500 is still an answer: for libcurl the transfer succeeded, so collectFinished queues
// the status and then the completion, and the body reaches the loader as it would for a 200.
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
  // Walks the same list in the same order as the check below, so out[i] belongs to the i-th code.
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
  // 256 * 64 gives 16384 bytes in which every byte value occurs 64 times, among them NUL, CR and
  // LF. Code that treated the body as a C string or changed line ends would fail the comparison.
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

TEST_F(CurlHttpClientTest, NoAnswerIsAnIoErrorWithoutStatus) {
  // An untrusted server certificate: the client trusts only the system's CAs here.
  CurlHttpClient::Settings systemCas = trusting();
  // With an empty path the client leaves libcurl's CA setting alone, so the default trust store
  // applies and the test server's own CA is unknown to it.
  systemCas.caBundlePath.clear();
  auto strict = std::make_shared<CurlHttpClient>(m_loop, systemCas);
  HttpRequest untrusted;
  untrusted.url = m_server.url("/");
  std::vector<Outcome> out = run(strict, {untrusted});
  // run registers no listener for the security error, and the loader then reports the failed
  // certificate as "ioError". AnUntrustedCertificateIsASecurityError covers the loader that has
  // one.
  EXPECT_EQ(out[0].notices, (std::vector<std::string>{"ioError"}));
  EXPECT_NE(out[0].errorText.find("certificate"), std::string::npos) << out[0].errorText;
  // The TLS handshake fails before any HTTP byte is sent, so the server has no request to record.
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
  // The wording comes from libcurl's own error texts, so the test asks just that there is one.
  EXPECT_FALSE(out[0].errorText.empty());
}

TEST_F(CurlHttpClientTest, BadUrlsThrowAtOnce) {
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  using namespace std::string_literals;
  const std::string urls[] = {"",
                              "ftp://127.0.0.1/",
                              "file:///etc/passwd",
                              "https://",
                              "not a url",
                              "http://127.0.0.1/a\r\nX-Injected: 1",
                              // A NUL would cut the URL short where libcurl reads it.
                              "http://127.0.0.1/a\0/../../admin"s};
  for (const std::string& url : urls) {
    // PrintToString escapes control characters, which keeps the CR LF and NUL entries readable in
    // a failure message.
    SCOPED_TRACE(::testing::PrintToString(url));
    HttpRequest r;
    r.url = url;
    // Empty handlers are enough, because start throws before it creates a transfer that could call
    // them.
    EXPECT_THROW(client->start(r, {}), InvalidArgumentError);
  }
}

TEST_F(CurlHttpClientTest, NothingBreaksTheHeaderBlock) {
  auto client = std::make_shared<CurlHttpClient>(m_loop, trusting());
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
  };
  // The NUL case passes the length 3 explicitly; without it the string would end at the NUL and be
  // the valid value "1". An empty value is allowed, so in the "empty name" case it is the name
  // that is refused.
  const Case cases[] = {
      {"CR LF in a value", {{"X-A", "1\r\nX-B: 2"}}, ""},
      {"LF in a value", {{"X-A", "1\nX-B: 2"}}, ""},
      {"NUL in a value", {{"X-A", std::string("1\0X", 3)}}, ""},
      {"colon in a name", {{"X-A: 1\r\nX-B", "2"}}, ""},
      {"empty name", {{"", "2"}}, ""},
      {"CR LF in the content type", {}, "text/plain\r\nX-Injected: 1"},
      {"LF in the content type", {}, "text/plain\nX-Injected: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpRequest r;
    r.url = m_server.url("/");
    r.method = HttpMethod::POST;
    r.headers = c.headers;
    r.contentType = c.contentType;
    int calls = 0;
    EXPECT_THROW(client->start(r, {[&](int) { ++calls; }, [&](std::string) { ++calls; },
                                   [&](std::string) { ++calls; }}),
                 InvalidArgumentError);
    // A refused request is told by the exception alone; a handler call as well would report the
    // same failure twice.
    EXPECT_EQ(calls, 0);
  }
  // Nothing was sent for any of them.
  CallbackId done = m_loop.setTimeout(50, [this] { m_loop.stop(); });
  // Gives the loop 50 ms to carry out anything a refused request might have queued. Without this
  // run the server's empty record would prove nothing, as transfers start on a later loop turn.
  m_loop.run();
  m_loop.cancel(done);
  EXPECT_TRUE(m_server.requests().empty());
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
  // No handlers are passed, so neither the end of the request nor its 500 status comes back to the
  // test. That is why the server's record is polled below.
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
    // Holds the answer back for 300 ms, many times the 5 ms polling interval, so that the cancel
    // falls between the request's arrival and its answer.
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
      // 600 ms is twice the server's delay, so the late answer has been sent by the time the calls
      // are counted.
      m_loop.setTimeout(600, [this] { m_loop.stop(); });
      // The interval ends itself. Firing again would add further stop timers, and one of those
      // could cut short the second run below.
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
  // The second request starts after the first has ended, when its connection is back in the pool.
  // Two requests in one run would overlap and could open two connections.
  run(client, {r});
  auto seen = m_server.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The remote port is the client's end of the TCP connection, so equal ports mean that the same
  // connection carried both requests.
  EXPECT_EQ(seen[0].remotePort, seen[1].remotePort) << "a second connection was opened";
}

TEST_F(CurlHttpClientTest, AnswersOverTheLimitEndInOneIoError) {
  // A small compressed body that inflates to 64 MiB, a plain body over a small limit, and a
  // declared length far beyond any limit with only a few bytes behind it (the server then
  // waits: only the declared length can end the request early).
  const std::string bomb = gzipped(std::string(64u << 20, 'a'));
  // The compressed size must stay below the smallest limit used with it, 1 MiB. Its declared
  // length then passes libcurl's size check, and the failure has to come from counting the
  // inflated bytes in keep.
  ASSERT_LT(bomb.size(), 1u << 20);
  RawHttpTestServer raw([&](RawHttpTestServer::Connection& c) {
    std::string head = c.readRequest();
    if (head.find("GET /bomb") == 0) {
      c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
             std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
    } else if (head.find("GET /declared") == 0) {
      // The declared length is over the limit, so libcurl refuses the answer at its headers, and
      // collectFinished turns that result into the same text as keep gives.
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\nabc");
    } else {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'x'));
    }
    c.readRequest();  // until the client closes
  });
  struct Case {
    const char* path;
    std::uint64_t clientLimit;
    std::optional<std::uint64_t> requestLimit;
    std::string expected;
  };
  // The request's limit replaces the client's in either direction: 1 MiB under 1 GiB, and 5000
  // over 1000. The "/plain" body is 5000 bytes, so a limit of 5000 just admits it and 4999 is one
  // byte too few. The default of 8 * 1024 * 1024 gives the 8388608 in the texts.
  const Case cases[] = {
      {"/bomb", CurlHttpClient::DEFAULT_MAX_ANSWER_BYTES, std::nullopt,
       "ioError The answer is larger than the limit of 8388608 bytes."},
      {"/bomb", 1u << 30, 1u << 20,
       "ioError The answer is larger than the limit of 1048576 bytes."},
      {"/declared", CurlHttpClient::DEFAULT_MAX_ANSWER_BYTES, std::nullopt,
       "ioError The answer is larger than the limit of 8388608 bytes."},
      {"/plain", 1000, std::nullopt, "ioError The answer is larger than the limit of 1000 bytes."},
      {"/plain", 1000, 5000, "complete 5000"},
      {"/plain", 1000, 4999, "ioError The answer is larger than the limit of 4999 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.clientLimit));
    CurlHttpClient::Settings settings = trusting();
    // Set before the client is built; start copies the limit in force into each transfer.
    settings.maxAnswerBytes = c.clientLimit;
    CurlHttpClient client(m_loop, settings);
    HttpRequest r;
    r.url = raw.url(c.path);
    r.maxAnswerBytes = c.requestLimit;
    Calls calls = runOne(client, r);
    EXPECT_EQ(calls.last(), c.expected);
    // The end is the only call after the progress: no status for an answer that was cut off.
    EXPECT_EQ(std::count_if(calls.seen.begin(), calls.seen.end(),
                            [](const std::string& line) { return line.find("status") == 0; }),
              c.expected.find("complete") == 0 ? 1 : 0);
  }
}

TEST_F(CurlHttpClientTest, ARequestOnAKeptConnectionTheServerResetIsRetried) {
  // The first connection answers once and keeps alive, then resets on the next request; a
  // fresh connection answers it.
  RawHttpTestServer raw([](RawHttpTestServer::Connection& c) {
    c.readRequest();
    if (c.index() == 0) {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none");
      // Waits for the second request before resetting, so the reset hits a request already sent on
      // a reused connection, the case libcurl repeats by itself.
      c.readRequest();
      c.reset();
      return;
    }
    // The request was read above, so the loop answers first and reads afterwards; an empty read
    // means that the client has closed.
    do {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo");
    } while (!c.readRequest().empty());
  });
  CurlHttpClient client(m_loop, trusting());
  HttpRequest r;
  r.url = raw.url("/");
  // Attempt 0 gets "one" on the first connection. Attempt 1 reuses it, is reset, and gets "two" on
  // a second. Attempt 2 reuses the second. Both bodies have 3 bytes, so the three ends read alike.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(runOne(client, r).last(), "complete 3");
  }
  // Two connections show both halves: one more would mean that the fresh connection was not kept,
  // one fewer that no reset was met.
  EXPECT_EQ(raw.connectionCount(), 2);
}

TEST_F(CurlHttpClientTest, ReportsOpenThenProgressThenStatusAndCompletion) {
  // 307200 bytes are far more than libcurl hands over in one write, so the body comes in many
  // pieces and progress can be reported on the way.
  const std::string body(300 * 1024, 'p');
  m_server.on("GET", "/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  CurlHttpClient client(m_loop, trusting());
  HttpRequest r;
  r.url = m_server.url("/big");
  r.dataFormat = HttpDataFormat::BINARY;
  Calls calls = runOne(client, r);
  // One call each for open, status and completion, and at least one progress. The assertion also
  // protects the subtractions from size() below.
  ASSERT_GE(calls.seen.size(), 4u);
  EXPECT_EQ(calls.seen.front(), "open");
  const std::string whole = std::to_string(body.size());
  // The last progress shows the whole body: a delivery reads the size when it runs, and it was
  // queued before the status and the completion.
  EXPECT_EQ(calls.seen[calls.seen.size() - 3], "progress " + whole + "/" + whole);
  EXPECT_EQ(calls.seen[calls.seen.size() - 2], "status 200");
  EXPECT_EQ(calls.last(), "complete " + whole);
  std::uint64_t before = 0;
  // Starts after "open" and stops before the status and the completion. With five calls it visits
  // indexes 1 and 2.
  for (std::size_t i = 1; i + 2 < calls.seen.size(); ++i) {
    SCOPED_TRACE(calls.seen[i]);
    ASSERT_EQ(calls.seen[i].find("progress "), 0u);
    // "progress " has 9 characters, and stoull stops at the slash: "progress 16384/307200" gives
    // 16384.
    std::uint64_t loaded = std::stoull(calls.seen[i].substr(9));
    // Strictly greater holds because a new delivery is queued only when more body bytes arrive
    // after the previous one has run.
    EXPECT_GT(loaded, before) << "progress goes forward";
    before = loaded;
  }
}

TEST_F(CurlHttpClientTest, AnUntrustedCertificateIsASecurityError) {
  CurlHttpClient::Settings systemCas = trusting();
  systemCas.caBundlePath.clear();
  CurlHttpClient strict(m_loop, systemCas);
  HttpRequest r;
  r.url = m_server.url("/");
  Calls calls = runOne(strict, r);
  // Two calls in all: with no answer there is neither progress nor a status between the opening
  // and the error.
  ASSERT_EQ(calls.seen.size(), 2u);
  EXPECT_EQ(calls.seen[0], "open");
  EXPECT_EQ(calls.seen[1].find("securityError "), 0u) << calls.seen[1];
  EXPECT_NE(calls.seen[1].find("certificate"), std::string::npos) << calls.seen[1];

  // A loader with a listener for it hears "securityError", not "ioError".
  HttpLoader loader(std::shared_ptr<HttpClient>(&strict, [](HttpClient*) {}));
  std::vector<std::string> heard;
  auto listener = makeListener([&](const EventPtr& e) {
    heard.push_back(e->type());
    // Stops on whichever call follows "open", so a wrong kind of ending shows up in the comparison
    // instead of leaving the loop running.
    if (e->type() != IoEventType::OPEN) {
      m_loop.stop();
    }
  });
  for (const char* type : {IoEventType::OPEN, SecurityErrorEvent::SECURITY_ERROR,
                           IoErrorEvent::IO_ERROR, HttpStatusEvent::HTTP_STATUS}) {
    loader.addEventListener(type, listener);
  }
  loader.load(r);
  m_loop.run();
  EXPECT_EQ(heard, (std::vector<std::string>{"open", "securityError"}));
}

TEST_F(CurlHttpClientTest, AClientDestroyedInsideItsOwnHandlerLeavesNothingBehind) {
  m_server.on("GET", "/one", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("1", "text/plain");
  });
  // Run under the leak checker, this shows whether the client's shared caches were freed.
  for (const char* ending : {"complete", "status"}) {
    SCOPED_TRACE(ending);
    auto client = std::make_unique<CurlHttpClient>(m_loop, trusting());
    HttpRequest r;
    r.url = m_server.url("/one");
    int calls = 0;
    HttpClient::Handlers h;
    h.onStatus = [&](int) {
      ++calls;
      if (std::string(ending) == "status") {
        // The completion is already queued behind this status call. Destroying the client here
        // must turn that queued task into nothing, which the count of 1 below checks.
        client.reset();
        // The loop runs on for 50 ms after the client is gone: libuv frees the client's timer and
        // poll handles in close callbacks on later turns, and a stray delivery would show up in
        // that time.
        m_loop.setTimeout(50, [this] { m_loop.stop(); });
      }
    };
    h.onComplete = [&](std::string) {
      ++calls;
      client.reset();
      m_loop.setTimeout(50, [this] { m_loop.stop(); });
    };
    client->start(r, h);
    CallbackId guard = m_loop.setTimeout(10000, [this] { m_loop.stop(); });
    m_loop.run();
    m_loop.cancel(guard);
    EXPECT_EQ(client, nullptr);
    // Destroying at the status leaves 1 call; destroying at the completion comes after the status,
    // which makes 2.
    EXPECT_EQ(calls, std::string(ending) == "status" ? 1 : 2);
  }
}

TEST_F(CurlHttpClientTest, AnAnswerCutOffOrMalformedIsNeverASuccess) {
  // 100004 characters. The long run compresses well, and the distinct ending is lost if the stream
  // is cut.
  const std::string text = std::string(100000, 'z') + "tail";
  const std::string zipped = gzipped(text);
  const std::string half = zipped.substr(0, zipped.size() / 2);
  // The declared length is that of the encoded body, so the HTTP framing is correct and a failure
  // must come from the coding itself.
  auto withLength = [](const std::string& coding, const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  RawHttpTestServer raw([&](RawHttpTestServer::Connection& c) {
    const std::string head = c.readRequest();
    // Takes the text between "GET " and the next space: in "GET /gzip HTTP/1.1" that space is at
    // 9, so 9 - 4 = 5 characters from index 4 give "/gzip".
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    if (path == "/gzip") {
      c.send(withLength("gzip", zipped));
    } else if (path == "/gzip-twice") {
      // Two gzip members in one body. The client resets its inflater after the first and appends
      // the second, so "more" adds 4 to the expected size.
      c.send(withLength("gzip", zipped + gzipped("more")));
    } else if (path == "/zlib") {
      c.send(withLength("deflate", compressed(text, MAX_WBITS)));
    } else if (path == "/deflate") {
      // A bare stream under the name "deflate". The first inflate call finds no zlib header and
      // has produced nothing, so the client starts over on the same bytes with negative window
      // bits.
      c.send(withLength("deflate", compressed(text, -MAX_WBITS)));
    } else if (path == "/gzip-cut") {
      c.send(withLength("gzip", half));  // the framing is whole, the stream is not
    } else if (path == "/gzip-cut-close") {
      // Without a length the close is a normal end for libcurl. The unfinished gzip stream is the
      // one sign that bytes are lacking.
      c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n" + half);
      return;
    } else if (path == "/gzip-corrupt") {
      // The first 20 bytes hold the 10-byte gzip header and the start of the data, so decoding
      // begins normally and fails on the filler.
      c.send(withLength("gzip", zipped.substr(0, 20) + std::string(100, '!')));
    } else if (path == "/brotli") {
      // The coding is refused while the headers are read, so the body need not be real brotli.
      c.send(withLength("br", "abc"));
    } else if (path == "/gzip-gzip") {
      // Each header line names one coding, so the list check passes twice; the second line is
      // refused because the transfer already has a coding.
      c.send("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Encoding: gzip\r\n"
             "Content-Length: " + std::to_string(zipped.size()) + "\r\n\r\n" + zipped);
    } else if (path == "/te-gzip") {
      char size[32];
      // Chunk sizes are written in hexadecimal. The chunk is well formed, which leaves the extra
      // "gzip" transfer coding as the reason to refuse.
      std::snprintf(size, sizeof size, "%zx", zipped.size());
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + std::string(size) +
             "\r\n" + zipped + "\r\n0\r\n\r\n");
    } else if (path == "/gzip-padded") {
      // The coding after a long run of spaces; then (below) on a folded second line.
      c.send(withLength(std::string(100, ' ') + "identity, gzip", zipped));
    } else if (path == "/gzip-folded") {
      // The header line itself is empty and names no coding. The coding stands on the next line,
      // which begins with a space, and onHeader refuses such a continuation of a coding header.
      c.send(withLength("\r\n gzip", zipped));
    } else if (path == "/chunk-cut") {
      // The chunk announces hexadecimal 10, that is 16 bytes, but 3 follow before the connection
      // ends.
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc");
      return;
    } else if (path == "/length-lie") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
      return;
    } else if (path == "/reset") {
      c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
      c.reset();
      return;
    } else if (path == "/headers") {
      c.send("HTTP/1.1 200 OK\r\n");
      const std::string line = "X-Pad: " + std::string(100, 'a') + "\r\n";
      // The blank line that ends the headers is never sent. Should the client take every line, the
      // connection still closes without a complete answer, so the request fails either way.
      for (int i = 0; i < 100000 && c.send(line); ++i) {
      }
      return;
    } else if (path == "/endless") {
      c.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      // Each chunk holds 0x10000 = 65536 bytes, so 128 chunks fill the 8388608-byte limit exactly
      // and the next one passes it. No length is declared, so the count of received bytes has to
      // stop the transfer; send then fails and ends the loop.
      const std::string chunk = "10000\r\n" + std::string(0x10000, 'e') + "\r\n";
      for (int i = 0; i < 1000 && c.send(chunk); ++i) {
      }
      return;
    } else if (path == "/nothing") {
      return;
    } else if (path == "/not-http") {
      c.send("HELLO\r\n\r\n");
      return;
    }
    c.readRequest();  // until the client closes
  });
  const std::string whole = "complete " + std::to_string(text.size());
  struct Case {
    const char* path;
    std::string expected;  // the last call, or the start of its text
  };
  const Case cases[] = {
      {"/gzip", whole},
      {"/gzip-twice", "complete " + std::to_string(text.size() + 4)},
      {"/zlib", whole},
      {"/deflate", whole},
      {"/gzip-cut", "ioError The answer is cut off: its compressed body ends early."},
      {"/gzip-cut-close", "ioError The answer is cut off: its compressed body ends early."},
      {"/gzip-corrupt", "ioError The answer's compressed body is corrupt."},
      {"/brotli", "ioError The answer's content encoding is not supported."},
      {"/gzip-gzip", "ioError The answer's content encoding is not supported."},
      {"/te-gzip", "ioError The answer's transfer encoding is not supported."},
      {"/gzip-padded", whole},
      {"/gzip-folded", "ioError The answer's content encoding is not supported."},
      {"/chunk-cut", "ioError "},
      {"/length-lie", "ioError "},
      {"/reset", "ioError "},
      {"/headers", "ioError "},
      {"/endless", "ioError The answer is larger than the limit of 8388608 bytes."},
      {"/nothing", "ioError "},
      {"/not-http", "ioError "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CurlHttpClient client(m_loop, trusting());
    HttpRequest r;
    r.url = raw.url(c.path);
    Calls calls = runOne(client, r);
    // Compares just the beginning, since several cases expect "ioError " followed by libcurl's own
    // wording.
    EXPECT_EQ(calls.last().substr(0, c.expected.size()), c.expected) << calls.last();
  }
}

TEST_F(CurlHttpClientTest, ACancelOrDestructionInsideAnyHandlerEndsTheRequestCleanly) {
  RawHttpTestServer raw([](RawHttpTestServer::Connection& c) {
    if (c.readRequest().find("GET /fail") == 0) {
      return;  // no answer at all
    }
    // A body that arrives in pieces, so that progress comes before the end.
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n");
    // 20 pieces of 10000 bytes make up the declared 200000. The pauses spread them over several
    // loop turns, and a failed send ends the loop once the client has dropped the connection.
    for (int i = 0; i < 20 && c.send(std::string(10000, 'x')); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    c.readRequest();
  });
  for (const std::string where : {"open", "progress", "status", "complete", "ioError"}) {
    for (const bool destroy : {false, true}) {
      SCOPED_TRACE(where + (destroy ? " destroys the client" : " cancels"));
      auto client = std::make_unique<CurlHttpClient>(m_loop, trusting());
      HttpRequest r;
      r.url = raw.url(where == "ioError" ? "/fail" : "/");
      std::vector<std::string> seen;
      // Captured by reference and still 0 until start returns. The handlers run from the loop, so
      // `id` holds the real value before heard can use it.
      HttpClient::RequestId id = 0;
      auto heard = [&](const std::string& call) {
        seen.push_back(call);
        // Acts inside the handler under test. At "complete" or "ioError" the transfer has already
        // left the client's map, so cancel finds nothing and returns; at "status" it removes the
        // transfer before the queued completion looks for it.
        if (call == where) {
          if (destroy) {
            client.reset();
          } else {
            client->cancel(id);
          }
          m_loop.setTimeout(200, [this] { m_loop.stop(); });  // time for anything more to come
        }
      };
      HttpClient::Handlers h;
      h.onOpen = [&] { heard("open"); };
      h.onProgress = [&](std::uint64_t, std::optional<std::uint64_t>) { heard("progress"); };
      h.onStatus = [&](int) { heard("status"); };
      h.onComplete = [&](std::string) { heard("complete"); };
      h.onIoError = [&](std::string) { heard("ioError"); };
      id = client->start(r, h);
      CallbackId guard = m_loop.setTimeout(10000, [this] { m_loop.stop(); });
      m_loop.run();
      m_loop.cancel(guard);
      // An assertion rather than an expectation, because back() on the next line needs an element.
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back(), where) << "nothing more after the cancel";
    }
  }
}

}  // namespace
}  // namespace dw::rt
