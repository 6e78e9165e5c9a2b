/*
 * Drives a real poller against a scripted HTTP client and a loop whose clock moves only when a
 * test advances it, so no network or waiting is involved. A typical test queues an answer, calls
 * the poller or lets a period pass, runs the loop until idle, and then looks at three traces: the
 * recorded requests, the captured log lines and the count of notifications. Order matters, because
 * a request without a queued answer stays open, and several tests use that to look at the poller
 * in the middle of a request. Request counts accumulate over a test, so the subscription is
 * normally request one and the first poll request two.
 */
#include "dwkit/sync/event_poller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/sync/testing/sync_engine_testing.h"
#include "dwkit/sync/polling_notification_event.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

using rt::testing::ScriptedHttpClient;
using Answer = ScriptedHttpClient::Answer;
using Variables = std::vector<std::pair<std::string, std::string>>;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The default period of 600 s in milliseconds. Advancing a started poller by this much gives
// exactly one tick, unless the test sets another frequency.
constexpr std::int64_t PERIOD_MS = 600000;
// Mixes characters that are escaped in the header with ones that are not: the blank becomes %20
// and "=" becomes %3D, while "+" and "/" stay. It begins with "tok" because the log check in
// TearDown searches for that piece, which escaping leaves intact.
constexpr const char* TOKEN = "tok+/ en=";
constexpr const char* ENDPOINT_UNSET =
    "The server endpoint is unset for polling the Orvell Driftwell.";

// Gives each test a configured but unsubscribed poller whose notifications are counted. Tests that
// replace `m_poller` get one without the token and without this listener, so `m_notified` says
// nothing about them.
class EventPollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    internal::resetSyncEngineForTesting();
    SyncEngine::instance().setUseNativeExtensions(false);
    // The tests expect lines that start with "DEBUG:", so the logger must be at that level before
    // the poller does anything.
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::DEBUG);
    m_poller = std::make_unique<EventPoller>();
    m_poller->setServerEndpoint("cloud.test");
    m_poller->setAccessToken(TOKEN);
    m_onNotified = rt::makeListener([this](const rt::EventPtr& e) {
      ++m_notified;
      EXPECT_EQ(e->target(), m_poller.get());
    });
    m_poller->addEventListener(PollingNotificationEvent::NOTIFIED, m_onNotified);
  }
  void TearDown() override {
    // The poller goes first, so that whatever it logs while being destroyed is still covered by
    // the token check below.
    m_poller.reset();
    internal::resetSyncEngineForTesting();
    // The level is set on the class, not on an object, and would otherwise carry over into later
    // tests.
    SyncEngineLogger::setLoggingLevel(SyncEngineLogger::INFO);
    for (const std::string& line : m_rt.debugLines()) {
      // Fails on any line containing "tok", even inside an ordinary word such as "token". Lines
      // that a test removed with `debug().clear()` are no longer seen here.
      EXPECT_THAT(line, Not(HasSubstr("tok"))) << "the access token reached a log line";
    }
  }

  ScriptedHttpClient& http() { return m_rt.http(); }
  // Needs at least one recorded request; tests establish that with a count or an earlier step
  // before calling it.
  const ScriptedHttpClient::Recorded& last() { return http().requests().back(); }
  // Compares whole lines, level prefix included, so a line that merely contains the text does not
  // count.
  bool logged(const std::string& line) {
    const auto lines = m_rt.debugLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  int countLogged(const std::string& line) {
    const auto lines = m_rt.debugLines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  // Subscribes with an accepted answer that gives the registration id "r1".
  void subscribe() {
    // The answer is queued before the call that sends the request, and is handled only when the
    // loop runs.
    http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
    m_poller->register_();
    m_rt.loop().runUntilIdle();
    // A failed ASSERT leaves only this helper, not the calling test, so the test goes on with an
    // unregistered poller and further failures may follow from this one.
    ASSERT_TRUE(m_poller->isRegistered());
  }
  // Subscribes, starts polling and lets one period pass with `answer` scripted for the poll.
  void pollOnce(Answer answer) {
    subscribe();
    m_poller->startPolling();
    http().enqueue(std::move(answer));
    // Reaches the first tick, which sends the poll. Callers run the loop until idle before they
    // look at the outcome.
    m_rt.loop().advance(PERIOD_MS);
  }
  std::size_t requestCount() { return http().requests().size(); }

  // Declared before the poller and therefore destroyed after it: the poller still needs the loop
  // and the HTTP client to stop its timer and cancel its requests.
  rt::testing::TestRuntime m_rt;
  std::unique_ptr<EventPoller> m_poller;
  rt::ListenerHandle m_onNotified;
  int m_notified = 0;
};

TEST(PollingNotificationEvent, ClonesAndPrints) {
  PollingNotificationEvent event(PollingNotificationEvent::NOTIFIED);
  EXPECT_EQ(event.toString(),
            "[PollingNotificationEvent type=pollingNotified bubbles=false cancelable=false]");
  // Uses a type and flags that differ from those of the first event, so a clone that fell back to
  // defaults would show. The cast below checks that the copy keeps its dynamic type too.
  PollingNotificationEvent flagged("other", true, true);
  auto copy = flagged.clone();
  ASSERT_NE(dynamic_cast<PollingNotificationEvent*>(copy.get()), nullptr);
  EXPECT_EQ(copy->toString(), "[PollingNotificationEvent type=other bubbles=true cancelable=true]");
}

TEST_F(EventPollerTest, StartsUnsubscribedWithDefaults) {
  EventPoller fresh;
  EXPECT_EQ(fresh.pollingFrequency(), 600);
  EXPECT_EQ(fresh.pollingTimeout(), 0);
  EXPECT_FALSE(fresh.isRegistered());
  EXPECT_FALSE(fresh.isPolling());
  EXPECT_EQ(fresh.lastNotification(), std::nullopt);
  EXPECT_EQ(fresh.serverEndpoint(), std::nullopt);
  EXPECT_EQ(fresh.accessToken(), std::nullopt);
  EXPECT_EQ(EventPoller::MIN_POLLING_FREQUENCY, 60);
}

TEST_F(EventPollerTest, PollingFrequencyRefusesLessThanSixtyAndAnnouncesRealChanges) {
  std::vector<std::string> changes;
  auto onChange = rt::makeListener([&](const rt::EventPtr& e) {
    const auto& update = static_cast<const rt::PropertyUpdateEvent&>(*e);
    changes.push_back(update.property() + " " + update.oldValue().toString() + "->" +
                      update.newValue().toString());
  });
  // Attached after SetUp has set the endpoint and the token, so those two changes are not in the
  // list.
  m_poller->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, onChange);

  // Caught by hand rather than with EXPECT_THROW because the message is checked as well.
  try {
    m_poller->setPollingFrequency(59);
    ADD_FAILURE() << "59 was accepted";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "The polling frequency must be greater than or equal to 60");
  }
  EXPECT_EQ(m_poller->pollingFrequency(), 600);
  m_poller->setPollingFrequency(600);  // unchanged: nothing at all
  m_poller->setPollingFrequency(60);
  EXPECT_EQ(m_poller->pollingFrequency(), 60);
  m_poller->setPollingTimeout(30);
  m_poller->setLastNotification(std::string("u1"));
  m_poller->setServerEndpoint(std::nullopt);
  // The exact list also proves the silent cases: neither the refused 59 nor the repeated 600 left
  // an entry. An unset text is printed as "null".
  EXPECT_EQ(changes, (std::vector<std::string>{"pollingFrequency 600->60", "pollingTimeout 0->30",
                                               "lastNotification null->u1",
                                               "serverEndpoint cloud.test->null"}));
}

TEST_F(EventPollerTest, TokenAnnouncementNeverPrintsTheToken) {
  std::vector<rt::EventPtr> changes;
  auto onChange = rt::makeListener([&](const rt::EventPtr& e) { changes.push_back(e); });
  m_poller->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, onChange);
  m_poller->setAccessToken(std::string("SECRET-next"));
  ASSERT_EQ(changes.size(), 1u);
  const auto& update = static_cast<const rt::PropertyUpdateEvent&>(*changes[0]);
  // A listener can still read the real token from the event's value; only the printed form of the
  // event must hide it.
  EXPECT_EQ(update.newValue().value(), rt::Value("SECRET-next"));
  EXPECT_EQ(update.toString().find("SECRET"), std::string::npos) << update.toString();
}

TEST_F(EventPollerTest, SubscriptionIsALongPollingPostWithTheBearerHeader) {
  m_poller->setPollingTimeout(25);
  m_poller->register_();
  // The loop has not run yet, so this shows that the request is sent within the call itself.
  ASSERT_EQ(requestCount(), 1u);
  const rt::HttpRequest& request = last().request;
  EXPECT_EQ(request.url, "https://cloud.test/api/notification");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.contentType, "application/json");
  EXPECT_EQ(request.headers, (Variables{{"Authorization", "Bearer tok+/%20en%3D"}}));
  EXPECT_TRUE(request.variables.empty());
  EXPECT_EQ(request.dataFormat, rt::HttpDataFormat::TEXT);
  const rt::Value body = rt::parseJson(request.body);
  // Compared as serialized text, so the order of the members counts as well as their values.
  EXPECT_EQ(rt::toJson(*body.find("notification")),
            "{\"type\":\"longpolling\",\"timeout\":25,\"verbose\":false}");
  const rt::Value& resource = body.find("resources")->asArray().at(0);
  // The pattern accepts "/api/assets", "/api/assets/a-1" and "/api/assets/a-1/metadata/name", but
  // not "/api/assets/a-1/metadata/size": after "metadata" only the three listed names match, and
  // "$" allows nothing behind them.
  EXPECT_EQ(
      resource.find("uri")->asString(),
      "^/api/(collections|assets)((/[\\w\\-]+)|(/[\\w\\-]+/metadata/(name|modified|trashed)))?$");
  EXPECT_EQ(rt::toJson(*resource.find("events")), "[\"create\",\"update\",\"delete\"]");
  EXPECT_TRUE(logged("DEBUG: Register polling with Orvell Driftwell"));
  EXPECT_TRUE(logged("DEBUG: Registration URL: https://cloud.test/api/notification"));
  // The body is logged in full, which is compatible with the token check because the token travels
  // only in the header.
  EXPECT_TRUE(logged("DEBUG: Registration Data: " + request.body));
}

TEST_F(EventPollerTest, SubscriptionWithoutEndpointFailsBeforeSending) {
  // Covers both forms of a missing endpoint: a text that is unset and one that is set but empty.
  for (const EventPoller::Text& endpoint : {EventPoller::Text(), EventPoller::Text("")}) {
    m_poller->setServerEndpoint(endpoint);
    try {
      m_poller->register_();
      ADD_FAILURE() << "no error";
    } catch (const rt::GeneralError& e) {
      EXPECT_STREQ(e.what(), ENDPOINT_UNSET);
    }
  }
  EXPECT_EQ(requestCount(), 0u);
  EXPECT_FALSE(m_poller->isRegistered());
}

TEST_F(EventPollerTest, EndpointThatIsNotAPlainHostGetsNoRequest) {
  // The bearer token only goes to the host named: a user part, a path or a blank would send it
  // elsewhere, so neither the subscription nor a poll goes out.
  for (const char* endpoint : {"cloud.test@evil.test", "cloud.test/x", "cloud .test"}) {
    SCOPED_TRACE(endpoint);
    m_poller->setServerEndpoint(std::string(endpoint));
    EXPECT_THROW(m_poller->register_(), rt::InvalidArgumentError);
    // Forces the next tick onto the polling path; an unregistered poller would try to subscribe
    // again and the poll would go untested. Both this flag and the timer are put back at the end
    // of each round.
    m_poller->setIsRegistered(true);
    m_poller->startPolling();
    m_rt.loop().advance(PERIOD_MS);
    m_poller->stopPolling();
    m_poller->setIsRegistered(false);
  }
  EXPECT_EQ(http().requests().size(), 0u);
}

TEST_F(EventPollerTest, SubscriptionAnswers) {
  const struct {
    Answer answer;
    bool registered;
    std::vector<std::string> lines;
  } cases[] = {
      {Answer::withStatus(201, "{\"registration_id\":\"r7\"}"),
       true,
       {"DEBUG: Orvell Driftwell polling registration successful",
        "DEBUG: EventPoller: registration id = r7"}},
      {Answer::withStatus(201, ""),
       true,
       {"DEBUG: Orvell Driftwell polling registration successful", "ERROR: JSON Parse Error: "}},
      {Answer::withStatus(201, "{\"registration_id\":[1]}"),
       true,
       {"DEBUG: Orvell Driftwell polling registration successful",
        "ERROR: JSON Parse Error: {\"registration_id\":[1]}"}},
      {Answer::withStatus(400, "{\"registration_id\":\"r7\"}"),
       false,
       {"DEBUG: Orvell Driftwell polling registration failed"}},
      {Answer::withStatus(401), false, {"DEBUG: Orvell Driftwell polling registration failed"}},
      {Answer::withStatus(500, "oops"),
       false,
       {"DEBUG: Unknown Orvell Driftwell polling registration status: 500",
        "DEBUG: Orvell Driftwell polling registration failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.status);
    // A new poller for each case, so that `isRegistered` starts false and an earlier accepted case
    // cannot influence a later one.
    m_poller = std::make_unique<EventPoller>();
    m_poller->setServerEndpoint("cloud.test");
    m_poller->register_();
    // The request is already out and its own log lines are dropped here, so the exact comparison
    // below sees only what the answer logs. This is why the answer is given with `respond`
    // afterwards instead of being queued. An accepted status registers the poller even if the body
    // cannot be read; the bad body is only logged.
    m_rt.debug().clear();
    http().respond(c.answer);
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(m_poller->isRegistered(), c.registered);
    EXPECT_EQ(m_rt.debugLines(), c.lines);
  }
}

TEST_F(EventPollerTest, UnknownStatusKeepsTheSubscriptionState) {
  // Starts from a subscribed poller, because only then can a kept state be told from the initial
  // false.
  subscribe();
  http().enqueue(Answer::withStatus(503));
  m_poller->register_();
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(m_poller->isRegistered());
  EXPECT_TRUE(logged("DEBUG: Unknown Orvell Driftwell polling registration status: 503"));
}

TEST_F(EventPollerTest, TransportFailuresAreRetriedTwiceThenOnlyLogged) {
  // Three failures are used up by the first call, which tries once and retries twice; the fourth
  // is left for the direct call further down.
  for (int i = 0; i < 4; ++i) {
    http().enqueue(Answer::failure("connection refused"));
  }
  m_poller->register_();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(requestCount(), 3u);
  EXPECT_EQ(countLogged("DEBUG: Unable to register polling with Orvell Driftwell: "
                        "connection refused"),
            3);
  EXPECT_EQ(countLogged("ERROR: Failed to register with the Orvell Driftwell for polling"), 1);
  EXPECT_EQ(m_notified, 0);
  EXPECT_FALSE(m_poller->isRegistered());

  // The counter is not reset by a direct call: a fourth failure is not retried.
  m_poller->register_();
  m_rt.loop().runUntilIdle();
  // Request four fails with the counter already used up, so it logs the final error at once: two
  // such errors now, one per call.
  EXPECT_EQ(requestCount(), 4u);
  EXPECT_EQ(countLogged("ERROR: Failed to register with the Orvell Driftwell for polling"), 2);

  // A tick that finds the poller unregistered starts three fresh attempts.
  for (int i = 0; i < 3; ++i) {
    http().enqueue(Answer::failure("connection refused"));
  }
  m_poller->startPolling();
  m_rt.loop().advance(PERIOD_MS);
  // Four earlier requests plus the three attempts started by the tick, which add one more final
  // error.
  EXPECT_EQ(requestCount(), 7u);
  EXPECT_EQ(countLogged("ERROR: Failed to register with the Orvell Driftwell for polling"), 3);
}

TEST_F(EventPollerTest, FirstPollComesOnePeriodAfterStartAndCarriesTheRegistrationId) {
  subscribe();
  m_poller->startPolling();
  // Stops one millisecond short of the period, where only the subscription has been sent; the next
  // millisecond brings the poll.
  m_rt.loop().advance(PERIOD_MS - 1);
  EXPECT_EQ(requestCount(), 1u);
  m_rt.loop().advance(1);
  ASSERT_EQ(requestCount(), 2u);
  const rt::HttpRequest& poll = last().request;
  EXPECT_EQ(poll.url, "https://cloud.test/api/notification");
  EXPECT_EQ(poll.method, "GET");
  EXPECT_EQ(poll.headers, (Variables{{"Authorization", "Bearer tok+/%20en%3D"}}));
  EXPECT_EQ(poll.body, "");
  EXPECT_EQ(poll.variables, (Variables{{"registration_id", "r1"}}));
  // No answer was queued for the poll, so it is still open here.
  EXPECT_TRUE(m_poller->isPolling());
  EXPECT_TRUE(logged("DEBUG: Poll the Orvell Driftwell"));
}

TEST_F(EventPollerTest, AnswerWithUidNotifiesAndIsSentBackEvenWhenRepeated) {
  pollOnce(Answer::ok("{\"uid\":\"u1\"}"));
  m_rt.loop().runUntilIdle();
  EXPECT_FALSE(m_poller->isPolling());
  EXPECT_EQ(m_notified, 1);
  EXPECT_EQ(m_poller->lastNotification(), "u1");
  EXPECT_TRUE(logged("DEBUG: Orvell Driftwell polling successful"));
  EXPECT_TRUE(logged("DEBUG: EventPoller: last notification = u1"));

  http().enqueue(Answer::ok("{\"uid\":\"u1\"}"));
  m_rt.loop().advance(PERIOD_MS);
  EXPECT_EQ(last().request.variables,
            (Variables{{"registration_id", "r1"}, {"last_notification", "u1"}}));
  m_rt.loop().runUntilIdle();
  // The same change id notifies again although `lastNotification` keeps its value, so the
  // notification does not depend on the property changing.
  EXPECT_EQ(m_notified, 2);
}

TEST_F(EventPollerTest, PollAnswersWithoutAChangeOnlyLog) {
  const struct {
    Answer answer;
    std::string line;
  } cases[] = {
      {Answer::ok("{}"), "DEBUG: EventPoller: nothing to do"},
      {Answer::ok("{\"uid\":null}"), "DEBUG: EventPoller: nothing to do"},
      {Answer::ok("[\"u1\"]"), "DEBUG: EventPoller: nothing to do"},
      {Answer::ok("not json"), "ERROR: JSON Parse Error: not json"},
      {Answer::ok("{\"uid\":{\"id\":1}}"), "ERROR: JSON Parse Error: {\"uid\":{\"id\":1}}"},
      {Answer::withStatus(503, "{\"uid\":\"u1\"}"), "DEBUG: Orvell Driftwell polling failed: 503"},
      {Answer::failure("timed out"), "DEBUG: Unable to poll with Orvell Driftwell: timed out"},
  };
  subscribe();
  m_poller->startPolling();
  // All cases share one subscribed poller, with one tick each. A missing or null "uid", or a body
  // that is not an object, counts as no change, while a "uid" that is itself an object is a parse
  // error. With status 503 the "uid" in the body is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    m_rt.debug().clear();
    const std::size_t before = requestCount();
    http().enqueue(c.answer);
    m_rt.loop().advance(PERIOD_MS);
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(requestCount(), before + 1) << "one request per tick, nothing more";
    EXPECT_THAT(m_rt.debugLines(), Contains(c.line));
    // Also a precondition for the next case: a poller still marked as polling would skip its next
    // tick.
    EXPECT_FALSE(m_poller->isPolling());
  }
  EXPECT_EQ(m_notified, 0);
  EXPECT_EQ(m_poller->lastNotification(), std::nullopt);
}

TEST_F(EventPollerTest, TickWhileAPollIsUnderWaySendsNothing) {
  subscribe();
  m_poller->startPolling();
  m_rt.loop().advance(PERIOD_MS);  // no answer scripted: the poll stays open
  m_rt.loop().advance(PERIOD_MS);
  // The subscription and the first poll; the second tick added nothing.
  EXPECT_EQ(requestCount(), 2u);
  EXPECT_TRUE(logged("DEBUG: Currently polling... waiting until next timer event"));
}

TEST_F(EventPollerTest, TickWhileUnregisteredSubscribesInsteadOfPolling) {
  m_poller->startPolling();
  http().enqueue(Answer::withStatus(201, "{\"registration_id\":\"r2\"}"));
  m_rt.loop().advance(PERIOD_MS);
  m_rt.loop().runUntilIdle();
  ASSERT_EQ(requestCount(), 1u);
  EXPECT_EQ(last().request.method, "POST");
  EXPECT_TRUE(logged("DEBUG: Polling is currently unavailable"));
  // The first tick only subscribed. The second one polls, using the id "r2" from that answer.
  m_rt.loop().advance(PERIOD_MS);
  ASSERT_EQ(requestCount(), 2u);
  EXPECT_EQ(last().request.method, "GET");
  EXPECT_EQ(last().request.variables, (Variables{{"registration_id", "r2"}}));
}

TEST_F(EventPollerTest, TickWithoutEndpointFailsAndTheNextOnePolls) {
  subscribe();
  m_poller->setServerEndpoint(std::nullopt);
  m_poller->startPolling();
  m_rt.loop().advance(PERIOD_MS);
  EXPECT_EQ(requestCount(), 1u);
  // A flag left set by the failed tick would block later ones. The timer keeps running as well, so
  // restoring the endpoint is enough for the next tick to poll.
  EXPECT_FALSE(m_poller->isPolling());
  EXPECT_TRUE(logged(std::string("ERROR: GeneralError: ") + ENDPOINT_UNSET));
  m_poller->setServerEndpoint(std::string("cloud.test"));
  m_rt.loop().advance(PERIOD_MS);
  EXPECT_EQ(requestCount(), 2u);
  EXPECT_EQ(last().request.method, "GET");
}

TEST_F(EventPollerTest, RequestsThatCannotStartAreLogged) {
  // Affects only the next request to start, so the `subscribe` below succeeds.
  http().failNextStart("bad URL");
  m_poller->register_();
  EXPECT_TRUE(logged("ERROR: Unable to set polling notifications: bad URL"));
  EXPECT_TRUE(logged("DEBUG: InvalidArgumentError: bad URL"));

  subscribe();
  m_poller->startPolling();
  http().failNextStart("bad URL");
  m_rt.loop().advance(PERIOD_MS);
  EXPECT_FALSE(m_poller->isPolling());
  EXPECT_TRUE(logged("ERROR: Unable to poll: bad URL"));
  http().enqueue(Answer::ok("{\"uid\":\"u3\"}"));
  m_rt.loop().advance(PERIOD_MS);
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notified, 1);
}

TEST_F(EventPollerTest, PeriodIsFixedWhenTheTimerIsFirstMade) {
  struct Case {
    const char* name;
    bool stopFirst;
  };
  // The timer can first be made by either call, and in both cases it must take the 120 s set
  // before, not the 900 s set afterwards.
  for (const Case c : {Case{"start", false}, Case{"stop", true}}) {
    SCOPED_TRACE(c.name);
    m_poller = std::make_unique<EventPoller>();
    m_poller->setServerEndpoint("cloud.test");
    m_poller->setPollingFrequency(120);
    if (c.stopFirst) {
      m_poller->stopPolling();
    }
    m_poller->startPolling();
    m_poller->setPollingFrequency(900);
    m_poller->startPolling();  // a running timer stays as it is
    // Taken per case because the HTTP client, and so its count, is shared by both rounds.
    const std::size_t before = requestCount();
    m_rt.loop().advance(120000);  // each tick subscribes: the poller is not registered
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(requestCount(), before + 1);
    m_rt.loop().advance(120000);
    // The second tick falls at 240 s. With a period of 900 s neither request would have been sent
    // yet.
    EXPECT_EQ(requestCount(), before + 2);
  }
}

TEST_F(EventPollerTest, StopKeepsTheAnswerUnderWay) {
  subscribe();
  m_poller->startPolling();
  m_rt.loop().advance(PERIOD_MS);
  m_poller->stopPolling();
  EXPECT_TRUE(m_poller->isPolling());
  EXPECT_TRUE(m_poller->isRegistered());
  // Answers the poll that was open when the timer was stopped; its notification must still arrive.
  http().respond(Answer::ok("{\"uid\":\"u5\"}"));
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notified, 1);
  m_rt.loop().advance(10 * PERIOD_MS);
  EXPECT_EQ(requestCount(), 2u);
  m_poller->startPolling();
  m_rt.loop().advance(PERIOD_MS);
  // The subscription outlived the stop, so the restarted timer sends request three without
  // registering again.
  EXPECT_EQ(requestCount(), 3u);
}

TEST_F(EventPollerTest, DestroyingCancelsRequestsAndStopsTheTimer) {
  subscribe();
  m_poller->startPolling();
  m_rt.loop().advance(PERIOD_MS);
  // Makes sure a poll is really open, since otherwise there would be nothing to cancel.
  ASSERT_EQ(http().pendingCount(), 1u);
  m_poller.reset();
  EXPECT_TRUE(last().cancelled);
  m_rt.loop().advance(3 * PERIOD_MS);
  EXPECT_EQ(requestCount(), 2u);
}

TEST_F(EventPollerTest, ListenerMayDestroyThePollerOnNotice) {
  // Destroys the poller from inside its own notification, while the code that sent the event is
  // still on the call stack. That code must therefore not touch the poller's members once the
  // listeners have run.
  auto destroy = rt::makeListener([this](const rt::EventPtr&) { m_poller.reset(); });
  m_poller->addEventListener(PollingNotificationEvent::NOTIFIED, destroy);
  pollOnce(Answer::ok("{\"uid\":\"u1\"}"));
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_poller, nullptr);
  m_rt.loop().advance(3 * PERIOD_MS);
  // Still the subscription and one poll: no tick follows the destruction.
  EXPECT_EQ(requestCount(), 2u);
}

}  // namespace
}  // namespace dw::sync
