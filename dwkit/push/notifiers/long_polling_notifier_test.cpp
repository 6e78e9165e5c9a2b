#include "dwkit/push/notifiers/long_polling_notifier.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "dwkit/push/testing/notifier_test_fixture.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/platform/errors.h"

namespace dw::push {
namespace {

using Answer = rt::testing::ScriptedHttpClient::Answer;
using Query = std::vector<std::pair<std::string, std::string>>;

// An HTTP client whose answers the test hands over piece by piece, so that a timer tick can fall
// between an answer's status and its completion.
class HandCrankedHttpClient : public rt::HttpClient {
 public:
  RequestId start(const rt::HttpRequest&, Handlers handlers) override {
    m_handlers.push_back(std::move(handlers));
    return m_handlers.size();
  }
  void cancel(RequestId) override {}
  Handlers& request(std::size_t index) { return m_handlers.at(index); }
  std::size_t count() const { return m_handlers.size(); }

 private:
  std::vector<Handlers> m_handlers;
};

class LongPollingNotifierTest : public internal::NotifierTestFixture {
 protected:
  void SetUp() override {
    NotifierTestFixture::SetUp();
    m_notifier = std::make_unique<LongPollingNotifier>(&m_facade, m_context);
    m_notifier->setServerEndpoint("push.example.test");
    m_notifier->setAccessToken("tok en");
    m_notifier->setRegistrationId("reg-1");
    m_notifier->setIsRegistered(true);
    record(*m_notifier, {"register", "unregister"});
    record(m_facade, {"pushNotified", "pushError", "pushAvailable"});
  }

  const std::vector<rt::testing::ScriptedHttpClient::Recorded>& requests() {
    return m_rt.http().requests();
  }

  // Answers the open poll and lets the loop deliver it.
  void answer(Answer a) {
    ASSERT_TRUE(m_rt.http().respond(std::move(a)));
    m_rt.loop().runUntilIdle();
  }

  std::unique_ptr<LongPollingNotifier> m_notifier;
};

TEST_F(LongPollingNotifierTest, KeepsOnePollOpenAndSendsTheLastNotification) {
  m_notifier->registrationComplete(true);
  ASSERT_EQ(requests().size(), 1u);
  const rt::HttpRequest& first = requests()[0].request;
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.url, "https://push.example.test/api/notification");
  EXPECT_EQ(first.variables, (Query{{"registration_id", "reg-1"}}));
  EXPECT_TRUE(m_notifier->isPolling());
  EXPECT_TRUE(m_notifier->isTimerRunning());

  // Asking again while a poll is open sends nothing more.
  m_notifier->registrationComplete(true);
  EXPECT_EQ(requests().size(), 1u);

  // Each answer with a uid is a change, even a repeated one; the next poll follows at once.
  answer(Answer::ok(R"({"uid":"n-1"})"));
  answer(Answer::ok(R"({"uid":"n-1"})"));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushNotified", "pushNotified"}));
  EXPECT_EQ(m_notifier->lastNotification(), "n-1");
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[2].request.variables,
            (Query{{"registration_id", "reg-1"}, {"last_notification", "n-1"}}));
  EXPECT_EQ(m_rt.http().pendingCount(), 1u);
}

TEST_F(LongPollingNotifierTest, AnswersDecideWhetherTheNextPollFollowsAtOnce) {
  struct Case {
    const char* name;
    Answer answer;
    bool pollsAtOnce;
    int status;
    const char* lastNotification = nullptr;  // set: the answer was a change with this id
  };
  const Case cases[] = {
      {"JSON null: nothing to do", Answer::ok("null"), true, 200},
      {"object without uid", Answer::ok(R"({"other":1})"), true, 200},
      {"uid that is true, taken as text", Answer::ok(R"({"uid":true})"), true, 200, "true"},
      {"uid that is an object", Answer::ok(R"({"uid":{"a":1}})"), true, 200, "[object Object]"},
      {"uid that is an array", Answer::ok(R"({"uid":["u",2]})"), true, 200, "u,2"},
      {"failed status", Answer::withStatus(500, "oops"), false, 500},
      {"expired token", Answer::withStatus(401, ""), false, 401},
      {"body that is not JSON", Answer::ok("<html>"), false, 200},
      {"no answer", Answer::failure("connection refused"), false, 0},
  };
  m_notifier->registrationComplete(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = requests().size();
    answer(c.answer);
    EXPECT_EQ(requests().size(), before + (c.pollsAtOnce ? 1 : 0));
    if (c.lastNotification != nullptr) {
      EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushNotified"}));
      EXPECT_EQ(m_notifier->lastNotification(), c.lastNotification);
    } else {
      EXPECT_TRUE(takeEvents().empty());
    }
    if (c.status != 0) {
      EXPECT_EQ(m_notifier->pollingStatus(), c.status);
    }
    if (!c.pollsAtOnce) {
      // The recovery tick takes polling up again.
      EXPECT_FALSE(m_notifier->isPolling());
      m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
      EXPECT_EQ(requests().size(), before + 1);
    }
  }
}

TEST_F(LongPollingNotifierTest, TickBetweenStatusAndCompletionKeepsOnePollCounted) {
  auto http = std::make_shared<HandCrankedHttpClient>();
  m_rt.runtime().setHttp(http);
  m_notifier->registrationComplete(true);
  ASSERT_EQ(http->count(), 1u);

  http->request(0).onStatus(200);
  EXPECT_FALSE(m_notifier->isPolling());
  m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  ASSERT_EQ(http->count(), 2u);  // the tick started a second poll
  EXPECT_TRUE(m_notifier->isPolling());

  // The first poll's completion finds the second in flight and starts none.
  http->request(0).onComplete(R"({"uid":"n-1"})");
  EXPECT_EQ(http->count(), 2u);
  EXPECT_TRUE(m_notifier->isPolling());
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushNotified"}));

  // The second poll's answer is read with its own status; a failure leaves the next poll to the
  // tick.
  http->request(1).onStatus(500);
  http->request(1).onComplete("");
  EXPECT_EQ(http->count(), 2u);
  EXPECT_EQ(m_notifier->pollingStatus(), 500);
  m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_EQ(http->count(), 3u);
  m_notifier.reset();
}

TEST_F(LongPollingNotifierTest, RegistrationCompleteFalseStartsNothing) {
  m_notifier->registrationComplete(false);
  m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_TRUE(requests().empty());
  EXPECT_FALSE(m_notifier->isTimerRunning());
}

TEST_F(LongPollingNotifierTest, UnsubscribedNotifierAsksForASubscriptionInsteadOfPolling) {
  m_notifier->setIsRegistered(false);
  m_notifier->registrationComplete(true);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"register"}));
}

TEST_F(LongPollingNotifierTest, CompletedUnregistrationCancelsTheOpenPoll) {
  m_notifier->registrationComplete(true);
  m_notifier->unregister();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"unregister"}));

  m_notifier->setIsRegistered(false);
  m_notifier->unregistrationComplete(true);
  EXPECT_FALSE(m_notifier->isPolling());
  EXPECT_FALSE(m_notifier->isTimerRunning());
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(requests()[0].cancelled);

  // The poll's answer never arrives: nothing asks for a subscription or polls again.
  EXPECT_FALSE(m_rt.http().respond(Answer::ok(R"({"uid":"late"})")));
  m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_TRUE(takeEvents().empty());

  // A new subscription takes polling up again.
  m_notifier->setIsRegistered(true);
  m_notifier->registrationComplete(true);
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(LongPollingNotifierTest, FailingServerGetsOnePollPerTimerPeriod) {
  // Every poll is answered at once with a failure; over ten minutes of virtual time the
  // notifier may poll once at the start and once per recovery tick, and no more.
  for (const int status : {401, 502}) {
    SCOPED_TRACE(status);
    auto notifier = std::make_unique<LongPollingNotifier>(&m_facade, m_context);
    notifier->setServerEndpoint("push.example.test");
    notifier->setIsRegistered(true);
    for (int i = 0; i < 1000; ++i) {
      m_rt.http().enqueue(Answer::withStatus(status, ""));
    }
    const std::size_t before = requests().size();
    notifier->registrationComplete(true);
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(requests().size(), before + 1) << "no poll follows a failed answer at once";
    m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
    EXPECT_EQ(requests().size(), before + 11);
    notifier.reset();
    m_rt.loop().runUntilIdle();
  }
}

TEST_F(LongPollingNotifierTest, EmptyRegistrationIdIsStillSent) {
  m_notifier->setRegistrationId("");
  m_notifier->registrationComplete(true);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].request.variables, (Query{{"registration_id", ""}}));
}

TEST_F(LongPollingNotifierTest, ThrowingChangeListenerDoesNotStopPolling) {
  auto thrower =
      rt::makeListener([](const rt::EventPtr&) { throw std::runtime_error("listener failed"); });
  m_facade.addEventListener(PushNotificationEvent::NOTIFIED, thrower);
  m_notifier->registrationComplete(true);
  answer(Answer::ok(R"({"uid":"n-1"})"));
  EXPECT_EQ(requests().size(), 2u) << "the next poll went out";
  EXPECT_TRUE(m_notifier->isPolling());
  const auto lines = m_rt.debugLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("listener failed"), std::string::npos) << lines.back();
}

TEST_F(LongPollingNotifierTest, UnsetEndpointFailsButTheTimerRecovers) {
  m_notifier->setServerEndpoint("");
  try {
    m_notifier->registrationComplete(true);
    FAIL() << "polled without an endpoint";
  } catch (const rt::GeneralError& e) {
    EXPECT_STREQ(e.what(), "The server endpoint is unset for polling the Orvell Driftwell.");
  }
  EXPECT_FALSE(m_notifier->isPolling());
  EXPECT_TRUE(m_notifier->isTimerRunning());

  // A tick without an endpoint is logged, not thrown into the loop.
  m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_TRUE(requests().empty());

  m_notifier->setServerEndpoint("push.example.test");
  m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(LongPollingNotifierTest, RequestThatCannotStartClearsTheInFlightFlag) {
  m_rt.http().failNextStart("bad url");
  m_notifier->registrationComplete(true);
  EXPECT_FALSE(m_notifier->isPolling());
  const auto lines = m_rt.debugLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "1 app.id Unable to poll: bad url");
}

TEST_F(LongPollingNotifierTest, DestructionCancelsTheOpenPoll) {
  m_notifier->registrationComplete(true);
  m_notifier.reset();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_TRUE(requests()[0].cancelled);
  m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_EQ(requests().size(), 1u);
}


TEST_F(LongPollingNotifierTest, ThrowingFlagListenerLeavesThePollSent) {
  // A "propertyChange" listener that throws on every change of the in-flight flag: each poll
  // still goes out, its answer still clears the flag, and polling goes on.
  auto thrower = rt::makeListener([](const rt::EventPtr& e) {
    if (static_cast<const rt::PropertyUpdateEvent&>(*e).property() == "isPolling") {
      throw std::runtime_error("listener failed");
    }
  });
  m_notifier->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, thrower);
  EXPECT_THROW(m_notifier->registrationComplete(true), std::runtime_error);
  ASSERT_EQ(requests().size(), 1u) << "the poll went out";
  EXPECT_TRUE(m_notifier->isPolling());
  answer(Answer::ok(R"({"uid":"n-1"})"));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushNotified"}));
  EXPECT_EQ(requests().size(), 2u) << "the next poll followed at once";
  EXPECT_TRUE(m_notifier->isPolling());
  // Over a long stretch, no poll is left open forever and none piles up.
  for (int i = 0; i < 5; ++i) {
    answer(Answer::withStatus(502));
    m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  }
  EXPECT_EQ(requests().size(), 7u);
}

}  // namespace
}  // namespace dw::push
