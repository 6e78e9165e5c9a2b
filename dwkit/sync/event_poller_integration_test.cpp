// Integration test: the poller subscribes and polls with real libcurl on the libuv loop against
// a loopback HTTPS server acting as a small notification service.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "dwkit/runtime/net/curl_http_client.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/testing/captured_debug_output.h"
#include "dwkit/runtime/testing/https_test_server.h"
#include "dwkit/runtime/loop/uv_loop.h"
#include "dwkit/sync/event_poller.h"
#include "dwkit/sync/testing/event_poller_test_access.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

using rt::testing::HttpsTestServer;

// The server decodes percent escapes in header values, so it sees the token as it was.
constexpr const char* TOKEN = "t0k=en/+";

class EventPollerIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_loop = std::make_shared<rt::UvLoop>(m_debug);
    auto runtime = std::make_shared<rt::Runtime>(m_loop);
    rt::CurlHttpClient::Settings settings;
    settings.caBundlePath = m_server.caCertificatePath();
    settings.connectTimeoutMs = 5000;
    settings.requestTimeoutMs = 10000;
    runtime->setHttp(std::make_shared<rt::CurlHttpClient>(*m_loop, settings));
    m_previous = rt::Runtime::install(runtime);
    internal::resetSyncEngineForTesting();
    SyncEngine::instance().setUseNativeExtensions(false);
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::DEBUG);
  }
  void TearDown() override {
    internal::resetSyncEngineForTesting();
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
    rt::Runtime::install(m_previous);  // drops the client before the loop
  }

  // Runs the loop until `done` holds (checked every 5 ms) or 15 s have passed.
  bool runUntil(const std::function<bool()>& done) {
    rt::CallbackId check = m_loop->setInterval(5, [&] {
      if (done()) {
        m_loop->stop();
      }
    });
    rt::CallbackId guard = m_loop->setTimeout(15000, [&] { m_loop->stop(); });
    m_loop->run();
    m_loop->cancel(check);
    m_loop->cancel(guard);
    return done();
  }
  bool logged(const std::string& line) {
    for (const std::string& l : m_debug->lines()) {
      if (l == line) {
        return true;
      }
    }
    return false;
  }

  HttpsTestServer m_server;
  std::shared_ptr<rt::testing::CapturedDebugOutput> m_debug =
      std::make_shared<rt::testing::CapturedDebugOutput>();
  std::shared_ptr<rt::UvLoop> m_loop;
  std::shared_ptr<rt::Runtime> m_previous;
};

TEST_F(EventPollerIntegrationTest, SubscribesThenPollsAStandInService) {
  // The stand-in service: a subscription with the right token and channel gets a registration
  // id; a poll with that id gets change "n-1" once, then nothing new.
  m_server.on("POST", "/api/notification", [](const httplib::Request& req, httplib::Response& res) {
    const rt::Value body = rt::parseJson(req.body);
    const bool ok = req.get_header_value("Authorization") == std::string("Bearer ") + TOKEN &&
                    rt::toJson(*body.find("notification")) ==
                        "{\"type\":\"longpolling\",\"timeout\":0,\"verbose\":false}";
    res.status = ok ? 201 : 401;
    res.set_content(ok ? "{\"registration_id\":\"reg-9\"}" : "{}", "application/json");
  });
  m_server.on("GET", "/api/notification", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("registration_id") != "reg-9") {
      res.status = 404;
      return;
    }
    res.status = 200;
    res.set_content(req.has_param("last_notification") ? "{}" : "{\"uid\":\"n-1\"}",
                    "application/json");
  });

  EventPoller poller;
  poller.setServerEndpoint(m_server.hostAndPort());
  poller.setAccessToken(std::string(TOKEN));
  int notified = 0;
  auto onNotified = rt::makeListener([&](const rt::EventPtr&) { ++notified; });
  poller.addEventListener(PollingNotificationEvent::NOTIFIED, onNotified);

  poller.register_();
  ASSERT_TRUE(runUntil([&] { return logged("DEBUG: EventPoller: registration id = reg-9"); }));
  EXPECT_TRUE(poller.isRegistered());

  internal::EventPollerTestAccess::tick(poller);
  ASSERT_TRUE(runUntil([&] { return notified == 1 && !poller.isPolling(); }));
  EXPECT_EQ(poller.lastNotification(), "n-1");

  internal::EventPollerTestAccess::tick(poller);
  ASSERT_TRUE(runUntil([&] { return logged("DEBUG: EventPoller: nothing to do"); }));
  EXPECT_EQ(notified, 1);

  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[1].query, "registration_id=reg-9");
  EXPECT_EQ(requests[2].query, "last_notification=n-1&registration_id=reg-9");
  for (const std::string& line : m_debug->lines()) {
    EXPECT_EQ(line.find("t0k"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace dw::sync
