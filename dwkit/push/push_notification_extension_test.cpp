/*
 * Drives the push facade through whole registration, polling and unregistration flows and compares
 * the HTTP requests, events, log lines and stored preferences that come out. Device, HTTP client,
 * event loop and native extension are scripted, so a flow moves on when a test answers a request,
 * emits a native notice or turns the loop. The facade is a process-wide singleton: tests reach it
 * through `push()`, the fixture resets it after each test, and tables that need a fresh one reset
 * it per row. A scripted answer goes either to the oldest open request or, queued beforehand, to a
 * request started later.
 */
#include "dwkit/push/push_notification_extension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "dwkit/push/testing/notifier_test_fixture.h"
#include "dwkit/push/native_push_interface.h"
#include "dwkit/push/notification_protocol.h"
#include "dwkit/push/notifiers/c2dm_notifier.h"
#include "dwkit/push/notifiers/long_polling_notifier.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/text/log_text.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/events/status_report_event.h"

namespace dw::push {
namespace {

using Answer = rt::testing::ScriptedHttpClient::Answer;
using rt::Value;

constexpr const char* ENDPOINT = "push.example.test";
// The space, slash and plus show how the token is escaped in the request header, where it appears
// as "secret%20tok/en+1". The word "secret" survives that escaping, so the log test can search for
// it in either form.
constexpr const char* TOKEN = "secret tok/en+1";

// The JSON text of `object` with its members in name order.
std::string membersOf(const Value& object) {
  // The map orders the members by name, so a comparison does not depend on the order in which the
  // request body was built. Only the outer level is sorted; nested objects keep the order they
  // came in.
  std::map<std::string, Value> sorted(object.asObject().begin(), object.asObject().end());
  Value out = Value::object();
  for (const auto& [name, value] : sorted) {
    out.set(name, value);
  }
  return toJson(out);
}

// Keeps one list, `m_events`, for the facade's push notices and its "status" events, so a test can
// check their order relative to each other. Its listeners hang on the facade that exists at
// set-up. A test that resets the facade loses them and must add again what it still wants to hear.
class PushNotificationExtensionTest : public internal::NotifierTestFixture {
 protected:
  void SetUp() override {
    NotifierTestFixture::SetUp();
    // "register" and "unregister" are notices between notifier and facade. They are recorded so
    // that one reaching the facade's own listeners would show up as an extra entry in the exact
    // event lists.
    record(push(), {"pushNotified", "pushAvailable", "pushNotAvailable", "networkNotAvailable",
                    "pushError", "register", "unregister"});
    m_statusListener = rt::makeListener([this](const rt::EventPtr& e) {
      const auto& status = static_cast<const rt::StatusReportEvent&>(*e);
      // For these events the level holds the message text, so a subscription that succeeds gives
      // "status:Registration:" followed by the success sentence.
      m_events.push_back("status:" + status.code() + ":" + status.level());
    });
    push().addEventListener(rt::StatusReportEvent::STATUS, m_statusListener);
  }
  void TearDown() override {
    // The facade must go before the base fixture takes its runtime down, because the reset cancels
    // requests and detaches a notifier that still use that runtime.
    internal::resetPushNotificationExtensionForTesting();
    NotifierTestFixture::TearDown();
  }

  // Looks the singleton up on each call, so after a reset it yields a new facade with unset
  // settings. A reference kept across a reset would point at the old one.
  static PushNotificationExtension& push() { return PushNotificationExtension::instance(); }

  // The facade set up as the sync engine sets it at start, on a device of `manufacturer`.
  void start(const std::string& manufacturer) {
    // The manufacturer has to be set before `registerNotifier`, which picks the notifier by it.
    // The endpoint must be set by then too, because the long-polling notifier leads to the
    // subscribe request before `registerNotifier` returns, and that request throws without an
    // endpoint.
    m_rt.device().setManufacturer(manufacturer);
    push().setServerEndpoint(ENDPOINT);
    push().setAccessToken(TOKEN);
    push().setUserId("user-1");
    // On a first start no notifier exists yet, so this 0 is dropped and the notifier made on the
    // next line keeps its own interval. On a second start it does reach the notifier.
    push().setPushAvailabilityInterval(0);
    push().registerNotifier();
  }

  // Answers the oldest open request and lets the loop deliver it.
  void answer(Answer a) {
    // `respond` returns false when no request is open, which fails the test here. Once a poll is
    // open it is usually the oldest request and would take this answer, so tests that want to
    // answer a later request queue the answer with `enqueue` before sending. A failed ASSERT
    // leaves this helper, not the calling test.
    ASSERT_TRUE(m_rt.http().respond(std::move(a)));
    m_rt.loop().runUntilIdle();
  }

  // The record covers the whole test and is not cleared by a facade reset, so tests that loop over
  // cases compare against a count taken beforehand. Cancelled requests stay in it; a request that
  // failed to start is not in it.
  const std::vector<rt::testing::ScriptedHttpClient::Recorded>& requests() {
    return m_rt.http().requests();
  }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const auto& r : requests()) {
      out.push_back(rt::methodName(r.request.method));
    }
    return out;
  }

  rt::ListenerHandle m_statusListener;
};

TEST_F(PushNotificationExtensionTest, SingletonMakesNothingUntilRegister) {
  EXPECT_EQ(&push(), &PushNotificationExtension::instance());
  try {
    // Code outside the facade cannot make an enforcer, its constructor being private, so null is
    // the one value a caller can pass. The constructor throws, so no second object comes into
    // being and the singleton stays as it was.
    PushNotificationExtension second(nullptr);
    FAIL() << "made without the token";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "Invalid singleton access. Please use instance method.");
  }
  EXPECT_EQ(PushNotificationExtension::version(), "1.0.0.26836");
  EXPECT_FALSE(push().isInitialized());
  EXPECT_EQ(m_extension->openCount(), 1);  // the fixture's own context only
  EXPECT_EQ(push().pushPattern(), NotificationProtocol::DEFAULT_PUSH_PATTERN);
  EXPECT_EQ(push().serverEndpoint(), "");  // a deployment setting, none built in
  EXPECT_EQ(push().senderEmail(), "");
}

TEST_F(PushNotificationExtensionTest, DeviceWithoutPushGetsNoNotifier) {
  start("Linux");
  EXPECT_FALSE(push().isAvailable());
  EXPECT_FALSE(push().isInitialized());
  EXPECT_FALSE(push().isRegistered());
  // Compares addresses: without a notifier the read returns a reference to the shared UNKNOWN
  // object, not an equal copy.
  EXPECT_EQ(&push().networkState(), &PushNetworkState::UNKNOWN);
  EXPECT_EQ(push().pushAvailabilityInterval(), 0);
  EXPECT_EQ(push().deviceId(), "");
  EXPECT_EQ(push().registrationId(), "");
  EXPECT_EQ(m_extension->openCount(), 1);  // the fixture's own context only
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(takeEvents().empty());
}

TEST_F(PushNotificationExtensionTest, NotifierChoiceFollowsManufacturerAndType) {
  struct Case {
    const char* manufacturer;
    int type;
    const char* notifier;  // null: none
  };
  // The manufacturer is decisive first: "Linux" gets nothing even for the native type. For a
  // device that offers push the type then chooses, with the native type falling back to long
  // polling where there is no platform messaging. An unknown type such as 7 makes no notifier and
  // raises no error.
  const Case cases[] = {
      {"Android Linux", PushNotificationExtension::PUSH_TYPE_NATIVE, "C2DM"},
      {"Orvell iOS", PushNotificationExtension::PUSH_TYPE_NATIVE, "LongPolling"},
      {"Android Linux", PushNotificationExtension::PUSH_TYPE_LONG_POLLING, "LongPolling"},
      {"Android Linux", 7, nullptr},
      {"Linux", PushNotificationExtension::PUSH_TYPE_NATIVE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.manufacturer) + " " + std::to_string(c.type));
    internal::resetPushNotificationExtensionForTesting();
    m_rt.device().setManufacturer(c.manufacturer);
    // The settings are stored before any notifier exists, so the checks below show that they are
    // copied into a notifier when it is made. Forwarding to an existing notifier is covered by
    // SettingsReachTheNotifier.
    push().setDebug(true);
    push().setServerEndpoint(ENDPOINT);
    push().setAccessToken(TOKEN);
    push().setPushPattern("pattern");
    push().setNotificationType(c.type);
    PushNotifier* notifier = push().nativePushImpl();
    if (c.notifier == nullptr) {
      EXPECT_EQ(notifier, nullptr);
      continue;
    }
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(notifier->type(), c.notifier);
    EXPECT_TRUE(notifier->debug());
    EXPECT_EQ(notifier->serverEndpoint(), ENDPOINT);
    EXPECT_EQ(notifier->accessToken(), TOKEN);
    EXPECT_EQ(notifier->pushPattern(), "pattern");
    // Nobody set an interval in this row, so 600 is the value a new notifier starts with, and both
    // kinds start with the same one.
    EXPECT_EQ(push().pushAvailabilityInterval(), 600);
  }
  // The logging level is static and outlives the facade, so the DEBUG level set by
  // `setDebug(true)` is put back here for the tests that follow.
  PushNotificationLogger::setLoggingLevel(PushNotificationLogger::INFO);
}

// Uses a bare runtime instead of the fixture, because the fixture installs the native extension at
// set-up and this test needs a time when it is missing.
TEST(PushNotificationExtensionNoContext, RegisterDoesNothingUntilTheExtensionExists) {
  rt::testing::TestRuntime rt;
  // With the native notifier the subscription waits for a notice from the platform, which never
  // comes here. That is why the test gets by without a server endpoint.
  rt.device().setManufacturer("Android Linux");
  PushNotificationExtension& push = PushNotificationExtension::instance();
  push.registerNotifier();
  EXPECT_FALSE(push.isInitialized());
  EXPECT_FALSE(push.isRegistered());
  // The next need tries the context again.
  auto extension = standins::ScriptedPushExtension::install(rt.extensions());
  push.registerNotifier();
  EXPECT_TRUE(push.isInitialized());
  EXPECT_EQ(extension->callsTo("register").size(), 1u);
  // Must come before `rt` leaves scope, as there is no fixture to do it. The checks above are
  // EXPECT, which do not leave the test body when they fail, so this line is still reached.
  internal::resetPushNotificationExtensionForTesting();
}

TEST_F(PushNotificationExtensionTest, AvailabilityIntervalAtEachEngineStart) {
  std::vector<std::string> changes;
  auto onChange = rt::makeListener([&](const rt::EventPtr& e) {
    const auto& change = static_cast<const rt::PropertyUpdateEvent&>(*e);
    if (change.property() == "pushAvailabilityInterval") {
      changes.push_back(change.oldValue().toString() + "->" + change.newValue().toString());
    }
  });
  push().addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, onChange);

  // Without a notifier: 0 is skipped outright; another value is dropped but announced.
  push().setPushAvailabilityInterval(5);
  EXPECT_EQ(push().pushAvailabilityInterval(), 0);
  // The announcement compares the value read before, 0 without a notifier, with the value asked
  // for. It therefore reports "0->5" although a later read still gives 0.
  EXPECT_EQ(changes, (std::vector<std::string>{"0->5"}));
  changes.clear();

  // First start: the 0 is dropped, the native notifier keeps its 600 s check.
  start("Android Linux");
  EXPECT_EQ(push().pushAvailabilityInterval(), 600);
  // Writing 0 while the read gives 0 is no change. Making the notifier then moves the read from 0
  // to 600, and that step is not announced either.
  EXPECT_TRUE(changes.empty());
  auto* notifier = static_cast<C2DMNotifier*>(push().nativePushImpl());
  EXPECT_EQ(notifier->availabilityTimerCount(), 1u);

  // Second start: the 0 reaches the notifier, and no further timer starts.
  start("Android Linux");
  // This time the notifier exists and reads 600, so writing 0 is a real change: it is forwarded
  // and announced once as "600->0".
  EXPECT_EQ(push().pushAvailabilityInterval(), 0);
  EXPECT_EQ(changes, (std::vector<std::string>{"600->0"}));
  EXPECT_EQ(notifier, push().nativePushImpl());  // register never replaces the notifier
  EXPECT_EQ(notifier->availabilityTimerCount(), 1u);
}

TEST_F(PushNotificationExtensionTest, LongPollingSubscriptionStartsPolling) {
  start("Orvell iOS");
  // No loop turn has run yet: the long-polling notifier reports "register" inside
  // `registerNotifier`, and the facade sends the POST on the same call stack.
  ASSERT_EQ(requests().size(), 1u);
  const rt::HttpRequest& post = requests()[0].request;
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.url, "https://push.example.test/api/notification");
  EXPECT_EQ(post.contentType, "application/json");
  ASSERT_EQ(post.headers.size(), 1u);
  // Only the space of the token is escaped, to "%20"; the slash and the plus go out as they are.
  EXPECT_EQ(post.headers[0],
            (std::pair<std::string, std::string>{"Authorization", "Bearer secret%20tok/en+1"}));
  const Value body = rt::parseJson(post.body);
  EXPECT_EQ(membersOf(*body.find("notification")),
            R"({"timeout":50,"type":"longpolling","verbose":false})");
  EXPECT_EQ(*body.find("resources")->asArray().at(0).find("uri"),
            Value(NotificationProtocol::DEFAULT_PUSH_PATTERN));

  answer(Answer::withStatus(201, R"({"registration_id":"poll-1"})"));
  EXPECT_TRUE(push().isRegistered());
  EXPECT_EQ(push().registrationId(), "poll-1");
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{
                "status:Registration:Successfully registered with Orvell Driftwell"}));
  EXPECT_TRUE(m_extension->preferences().empty());  // the long-polling notifier stores nothing
  // The 201 did two things in one loop run: its body supplied the registration id, and its
  // completion made the notifier open the first poll, which carries that id as a request variable.
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1].request.method, "GET");
  EXPECT_EQ(requests()[1].request.variables,
            (std::vector<std::pair<std::string, std::string>>{{"registration_id", "poll-1"}}));

  // A change reaches the facade's listeners.
  answer(Answer::ok(R"({"uid":"n-1"})"));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushNotified"}));
}

TEST_F(PushNotificationExtensionTest, NativeSubscriptionStoresTheTokenDigest) {
  m_extension->setDeviceId("device-7");
  start("Android Linux");
  EXPECT_TRUE(requests().empty());  // the platform registration is under way
  // The native notice is handled on a loop turn, so the POST appears after the loop has run. The
  // registration id in its body is the one this notice brings.
  m_extension->emitRegistered("reg-1");
  m_rt.loop().runUntilIdle();
  ASSERT_EQ(requests().size(), 1u);
  const Value body = rt::parseJson(requests()[0].request.body);
  EXPECT_EQ(membersOf(*body.find("notification")),
            R"({"app_name":"app.id","device_id":"device-7","registration_id":"reg-1",)"
            R"("type":"c2dm","user_id":"user-1"})");

  answer(Answer::withStatus(201, ""));
  EXPECT_TRUE(push().isRegistered());
  // The preference holds a digest, so a later registration can tell whether the token changed
  // without the token itself being stored.
  EXPECT_EQ(m_extension->preference("accessTokenKey"), accessTokenDigest(TOKEN));
  // Completing the subscription makes the native notifier ask the platform about availability,
  // once. The answer arrives separately, as the notice emitted on the next line.
  EXPECT_EQ(m_extension->callsTo("isPushAvailable").size(), 1u);
  m_extension->emitPushAvailable();
  m_extension->emitNotified();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{
                              "status:Registration:Successfully registered with Orvell Driftwell",
                              "pushAvailable", "pushNotified"}));

  // The next registration finds the digest matching and subscribes no more.
  m_extension->answer("register", 1);
  push().registerNotifier();
  // A native register that answers 1 means the device is already registered with the platform. As
  // the stored digest matches the current token as well, the notifier counts the subscription as
  // valid and no second POST goes out.
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_TRUE(push().isRegistered());
}

TEST_F(PushNotificationExtensionTest, SubscribeAnswersDecideRegistrationAndPolling) {
  struct Case {
    const char* name;
    Answer answer;
    bool registered;
    bool polls;  // the long-polling notifier heard registrationComplete(true)
  };
  // Status and body are judged apart. A 201 registers the device whatever the body holds, but a
  // body that is neither empty nor JSON stops the handling before the notifier is told to poll. So
  // "<html>" leaves the device registered with no poll open.
  const Case cases[] = {
      {"201 with an empty body", Answer::withStatus(201, ""), true, true},
      {"201 with a body that is not JSON", Answer::withStatus(201, "<html>"), true, false},
      {"401", Answer::withStatus(401, "{}"), false, false},
      {"400", Answer::withStatus(400, ""), false, false},
      {"500 leaves the state as it was", Answer::withStatus(500, ""), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::resetPushNotificationExtensionForTesting();
    const std::size_t before = requests().size();
    start("Orvell iOS");
    answer(c.answer);
    EXPECT_EQ(push().isRegistered(), c.registered);
    // One POST for the start, plus one GET when polling began: a 201 with an empty body adds two
    // requests to the record, a 401 adds one.
    EXPECT_EQ(requests().size(), before + 1 + (c.polls ? 1 : 0));
    // Drop the open poll, if any, with its notifier.
    internal::resetPushNotificationExtensionForTesting();
  }
  // A 500 while subscribed keeps the subscription and passes it on.
  start("Orvell iOS");
  answer(Answer::withStatus(201, ""));
  const std::size_t before = requests().size();
  // Queued instead of given through `answer`, because the open poll is the oldest request and
  // would take the 500 meant for the new POST.
  m_rt.http().enqueue(Answer::withStatus(500, ""));
  push().registerWithOrvellDriftwell();
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(push().isRegistered());
  EXPECT_EQ(static_cast<LongPollingNotifier*>(push().nativePushImpl())->isPolling(), true);
  EXPECT_EQ(requests().size(), before + 1);  // one poll was already open
}

TEST_F(PushNotificationExtensionTest, SubscribeRetriesTwiceThenReportsCode20) {
  start("Orvell iOS");
  // Each of the first two failures makes the facade send the POST again within the same loop run,
  // so the next pass finds a new request to answer. The third failure finds the attempts used up
  // and reports code 20 instead, which gives three POSTs in total.
  for (int i = 0; i < 3; ++i) {
    answer(Answer::failure("connection refused"));
  }
  EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "POST", "POST"}));
  EXPECT_FALSE(push().isRegistered());
  EXPECT_EQ(
      takeEvents(),
      (std::vector<std::string>{
          "pushError:20:Failed to register with Orvell Driftwell for push notification events"}));
  // A direct call does not reset the count: its failure reports at once.
  push().registerWithOrvellDriftwell();
  answer(Answer::failure("connection refused"));
  // Three POSTs from before plus this one make four. With the attempt count still at its limit the
  // failure leads straight to the error notice and no retry is sent.
  EXPECT_EQ(requests().size(), 4u);
  EXPECT_EQ(takeEvents().size(), 1u);
}

TEST_F(PushNotificationExtensionTest, UnsetEndpointFailsBeforeAnyRequest) {
  m_rt.device().setManufacturer("Orvell iOS");
  // Makes the notifier without registering. It is needed because the subscribe call does nothing
  // at all without a notifier and would then return before it looks at the endpoint.
  push().setNotificationType();
  for (auto operation : {&PushNotificationExtension::registerWithOrvellDriftwell,
                         &PushNotificationExtension::unregisterFromOrvellDriftwell}) {
    try {
      (push().*operation)();
      ADD_FAILURE() << "sent without an endpoint";
    } catch (const rt::GeneralError& e) {
      EXPECT_STREQ(e.what(), "The server endpoint is unset in the Push Notification Extension.");
    }
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(PushNotificationExtensionTest, RequestThatCannotStartIsLoggedOnly) {
  start("Android Linux");
  m_rt.http().failNextStart("no route");
  m_extension->emitRegistered("reg-1");
  m_rt.loop().runUntilIdle();
  // A request that fails to start is not treated like one that fails on the way: it is not
  // retried, it sends no "pushError", and the exception does not escape the loop turn that handles
  // the native notice.
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(takeEvents().empty());
  ASSERT_FALSE(m_extension->logLines().empty());
  EXPECT_EQ(m_extension->logLines().back().text,
            Value("Unable to register for push notifications: no route"));
  // The tag joins the application id and the type of the current notifier, which shows that the
  // logger reaches the native log through the facade's route.
  EXPECT_EQ(m_extension->logLines().back().tag, "app.id:C2DM");
}

TEST_F(PushNotificationExtensionTest, UnregisterWithLongPollingSendsTwoDeletes) {
  push().unregister();  // not registered: nothing
  start("Orvell iOS");
  answer(Answer::withStatus(201, ""));
  takeEvents();
  const std::size_t before = requests().size();
  push().unregister();
  // One DELETE comes from `unregister` itself. The other comes from the notifier, whose
  // "unregister" notice makes the facade unsubscribe once more. Both are sent before the call
  // returns.
  ASSERT_EQ(requests().size(), before + 2);
  EXPECT_EQ(requests()[before].request.method, "DELETE");
  EXPECT_EQ(requests()[before + 1].request.method, "DELETE");
  EXPECT_TRUE(requests()[before].request.body.empty());

  // The open poll first, then the two unsubscribe answers.
  answer(Answer::ok("{}"));  // the poll: finds the notifier still subscribed, polls again
  // The poll answered just before opened a new one, but that GET was started after the DELETEs.
  // The two DELETEs are now the oldest requests, so these answers go to them.
  answer(Answer::withStatus(200, ""));
  answer(Answer::withStatus(200, ""));
  EXPECT_FALSE(push().isRegistered());
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{
                "status:Unregistration:Successfully unregistered with Orvell Driftwell",
                "status:Unregistration:Successfully unregistered with Orvell Driftwell"}));
  EXPECT_FALSE(static_cast<LongPollingNotifier*>(push().nativePushImpl())->isTimerRunning());
}

TEST_F(PushNotificationExtensionTest, UnsubscribeAnswers) {
  start("Orvell iOS");
  answer(Answer::withStatus(201, ""));
  takeEvents();
  // 404 and 401 only log; the subscription stays.
  // (A poll is open: the answers are queued for the DELETEs before they start.)
  for (int status : {404, 401}) {
    // A queued answer goes to the next request that starts, here the DELETE, and leaves the open
    // poll alone.
    m_rt.http().enqueue(Answer::withStatus(status, ""));
    push().unregisterFromOrvellDriftwell();
    m_rt.loop().runUntilIdle();
    EXPECT_TRUE(push().isRegistered());
  }
  m_rt.http().enqueue(Answer::failure("reset"));
  push().unregisterFromOrvellDriftwell();
  m_rt.loop().runUntilIdle();
  // The list has a single entry, so neither the 404 nor the 401 sent a notice. A transport failure
  // is reported as code 21 at once; unlike a subscribe, an unsubscribe is not tried again.
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{"pushError:21:Orvell Driftwell unregistration error"}));
}

TEST_F(PushNotificationExtensionTest, NativeUnregisterRefusalSendsOneDelete) {
  // A native register that answers 1 together with a matching digest makes the device count as
  // subscribed without any POST. That is why the DELETE is the sole request this test expects.
  m_extension->answer("register", 1);
  m_extension->setPreference("accessTokenKey", accessTokenDigest(TOKEN));
  start("Android Linux");
  ASSERT_TRUE(push().isRegistered());
  m_extension->answer("unregister", false);
  push().unregister();
  // The platform refuses to unregister, so the notifier reports error 1 and gives no "unregister"
  // notice. Only the facade's own DELETE remains, where long polling sends two.
  EXPECT_EQ(methods(), (std::vector<std::string>{"DELETE"}));
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:1:unregistration error"}));
  // A 200 clears the stored digest.
  answer(Answer::withStatus(200, ""));
  EXPECT_EQ(m_extension->preference("accessTokenKey"), "");
  EXPECT_FALSE(push().isRegistered());
}

TEST_F(PushNotificationExtensionTest, DebugSwitchSetsTheLoggerLevelAndNoTokenIsLogged) {
  push().setDebug(true);
  EXPECT_EQ(PushNotificationLogger::loggingLevel(), PushNotificationLogger::DEBUG);
  // A level that `setDebug` itself never chooses, so the next check can tell a setter that left
  // the level alone from one that set DEBUG again.
  PushNotificationLogger::setLoggingLevel(PushNotificationLogger::ERROR);
  push().setDebug(true);  // unchanged: the level stays as it is
  EXPECT_EQ(PushNotificationLogger::loggingLevel(), PushNotificationLogger::ERROR);
  // Back to DEBUG by hand, so that the flow below writes its full set of lines and the search for
  // the token covers them.
  PushNotificationLogger::setLoggingLevel(PushNotificationLogger::DEBUG);

  start("Orvell iOS");
  answer(Answer::withStatus(201, R"({"registration_id":"r"})"));
  answer(Answer::ok(R"({"uid":"n"})"));
  push().unregister();
  m_rt.loop().runUntilIdle();
  // Without this check the loop below would pass on an empty log and prove nothing.
  ASSERT_FALSE(m_extension->logLines().empty());
  for (const auto& line : m_extension->logLines()) {
    EXPECT_EQ(line.tag, "app.id:LongPolling");
    EXPECT_EQ(line.text.toString().find("secret"), std::string::npos) << line.text.toString();
  }
  for (const std::string& line : m_rt.debugLines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
  push().setDebug(false);
  EXPECT_EQ(PushNotificationLogger::loggingLevel(), PushNotificationLogger::INFO);
}

TEST_F(PushNotificationExtensionTest, ResetFromAListenerEndsTheAnswerHandling) {
  // A listener of the facade's "propertyChange" drops the facade (the test reset) while an
  // answer is being handled: nothing of the dead facade may run afterwards.
  struct Case {
    const char* name;
    bool subscribedFirst;
    void (PushNotificationExtension::*operation)();
    Answer answer;
  };
  // In each case `isRegistered` changes in the middle of handling the answer, with work still to
  // come: a status notice and the first poll after the 201, a retry after the failure, a status
  // notice after the 200.
  const Case cases[] = {
      {"201 to the subscribe", false, nullptr, Answer::withStatus(201, "")},
      {"transport failure of a subscribe while subscribed", true,
       &PushNotificationExtension::registerWithOrvellDriftwell, Answer::failure("reset")},
      {"200 to the unsubscribe", true, &PushNotificationExtension::unregisterFromOrvellDriftwell,
       Answer::withStatus(200, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::resetPushNotificationExtensionForTesting();
    start("Orvell iOS");
    // The reset above dropped the facade that `SetUp` had attached this listener to. Without
    // adding it again, a status notice sent after the reset would go unseen.
    push().addEventListener(rt::StatusReportEvent::STATUS, m_statusListener);
    if (c.subscribedFirst) {
      answer(Answer::withStatus(201, ""));
    }
    takeEvents();
    auto resetter = rt::makeListener([this](const rt::EventPtr& e) {
      if (static_cast<const rt::PropertyUpdateEvent&>(*e).property() == "isRegistered") {
        internal::resetPushNotificationExtensionForTesting();
        // Runs when the facade that called this listener has already been dropped, so the listener
        // may touch nothing but the fixture, which it captures.
        m_events.push_back("reset");
      }
    });
    push().addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, resetter);
    if (c.operation) {
      m_rt.http().enqueue(c.answer);
      (push().*c.operation)();
    } else {
      // In the first case the POST sent by `start` is still open and takes the answer directly.
      // The loop is left alone here so that the request count below is taken before the answer is
      // handled.
      ASSERT_TRUE(m_rt.http().respond(c.answer));
    }
    const std::size_t before = requests().size();
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"reset"}));
    EXPECT_EQ(requests().size(), before);
  }
}

TEST_F(PushNotificationExtensionTest, ResetCancelsRequestsInFlightAndTheLogRoute) {
  start("Orvell iOS");
  ASSERT_EQ(m_rt.http().pendingCount(), 1u);
  internal::resetPushNotificationExtensionForTesting();
  EXPECT_TRUE(requests()[0].cancelled);
  PushNotificationLogger::error("after");
  // Without a facade the logger has no route to the native log and falls back to the debug output,
  // where a line reads level, application id and text.
  EXPECT_EQ(m_rt.debugLines().back(), "1 app.id after");
  // Ten minutes of loop time, long enough for several polling ticks and for the 600-second
  // availability interval; a timer that outlived the facade would send a request.
  m_rt.loop().advance(600000);
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(PushNotificationExtensionTest, CompletedUnregistrationIsFinalWithAPollOpen) {
  start("Orvell iOS");
  answer(Answer::withStatus(201, R"({"registration_id":"r"})"));
  ASSERT_EQ(m_rt.http().pendingCount(), 1u);  // the poll
  m_rt.http().enqueue(Answer::withStatus(200, ""));
  // Two answers, one for each DELETE that `unregister` causes. They are queued because the open
  // poll would otherwise be answered first.
  m_rt.http().enqueue(Answer::withStatus(200, ""));
  push().unregister();
  m_rt.loop().runUntilIdle();
  EXPECT_FALSE(push().isRegistered());
  EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "GET", "DELETE", "DELETE"}));
  EXPECT_TRUE(requests()[1].cancelled);
  // The poll's answer never comes; no tick subscribes or polls again.
  EXPECT_FALSE(m_rt.http().respond(Answer::ok(R"({"uid":"late"})")));
  m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_EQ(requests().size(), 4u);
  EXPECT_FALSE(push().isRegistered());
}

TEST_F(PushNotificationExtensionTest, ListenerOfTheNotifierMayReplaceIt) {
  // A "propertyChange" listener on the notifier calls setNotificationType while the notifier
  // is inside its own method: the old one is detached at once and freed on a later turn.
  struct Case {
    const char* name;
    const char* manufacturer;
    const char* property;
    const char* newValue;  // null: any change
    std::function<void()> drive;
  };
  // The first case replaces the notifier inside `registerNotifier`, the second while a native
  // notice is handled, the third while a poll answer is handled. The third waits for the value
  // "false" because `isPolling` also changes to true when a poll opens, which would replace the
  // notifier too early.
  const Case cases[] = {
      {"native register finds an existing registration", "Android Linux", "registrationId", nullptr,
       [this] {
         m_extension->answer("register", 1);
         m_extension->setPreference("registrationKey", "reg-9");
         push().registerNotifier();
       }},
      {"native notice 1", "Android Linux", "registrationId", nullptr,
       [this] {
         push().registerNotifier();
         m_extension->emitRegistered("reg-1");
         m_rt.loop().runUntilIdle();
       }},
      {"poll status", "Orvell iOS", "isPolling", "false",
       [this] {
         push().registerNotifier();
         answer(Answer::withStatus(201, ""));
         answer(Answer::ok(R"({"uid":"n"})"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    internal::resetPushNotificationExtensionForTesting();
    // Gives the notifier released by the reset its loop turn to be destroyed, so that nothing of
    // the previous row runs during this one.
    m_rt.loop().runUntilIdle();
    m_rt.device().setManufacturer(c.manufacturer);
    push().setServerEndpoint(ENDPOINT);
    push().setAccessToken(TOKEN);
    push().setPushAvailabilityInterval(0);
    push().setNotificationType();
    PushNotifier* first = push().nativePushImpl();
    ASSERT_NE(first, nullptr);
    int replaced = 0;
    const std::string property = c.property;
    const char* newValue = c.newValue;
    auto replacer = rt::makeListener([&replaced, property, newValue](const rt::EventPtr& e) {
      const auto& change = static_cast<const rt::PropertyUpdateEvent&>(*e);
      // The counter lets the replacement happen once, however many further changes the old
      // notifier announces.
      if (change.property() == property && replaced == 0 &&
          (newValue == nullptr || change.newValue().toString() == newValue)) {
        ++replaced;
        push().setNotificationType(PushNotificationExtension::PUSH_TYPE_LONG_POLLING);
      }
    });
    first->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, replacer);
    const std::size_t before = requests().size();
    c.drive();
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(replaced, 1);
    // The new notifier is made while the old one still exists, so the two addresses differ. By now
    // the old one has been freed, so `first` may be compared but not followed.
    EXPECT_NE(push().nativePushImpl(), first);
    EXPECT_EQ(push().nativePushImpl()->type(), "LongPolling");
    // The old notifier went quiet: it asked for no subscription after it was replaced, and its
    // poll, if any, was cancelled; nothing of it runs on later ticks.
    for (std::size_t i = before; i < requests().size(); ++i) {
      EXPECT_TRUE(requests()[i].cancelled || requests()[i].answered) << i;
    }
    const std::size_t after = requests().size();
    m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
    EXPECT_EQ(requests().size(), after);
    takeEvents();
  }
}

TEST_F(PushNotificationExtensionTest, FailingNativeLogChangesNothing) {
  m_extension->answerWith("log", [](const std::vector<Value>&) -> Value {
    throw rt::IoError("native log failed");
  });
  // Debug is switched on so that the flow writes many lines and the throwing native log is hit at
  // each step, not just on errors.
  push().setDebug(true);
  EXPECT_NO_THROW(start("Orvell iOS"));
  ASSERT_EQ(requests().size(), 1u);
  answer(Answer::withStatus(201, ""));
  EXPECT_TRUE(push().isRegistered());
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{
                "status:Registration:Successfully registered with Orvell Driftwell"}));
  EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "GET"}));
  // The lines went to the debug output instead.
  const auto lines = m_rt.debugLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "4 app.id Orvell Driftwell registration complete"),
            lines.end());
  push().setDebug(false);
}

TEST_F(PushNotificationExtensionTest, EndpointMustBeAPlainHost) {
  const char* refused[] = {"good.test@evil.test", "user:pw@good.test", "good.test/path",
                           "good.test:0",         "good.test:99999",   "good test",
                           "good.test?x=1",       "https://good.test", "good.test:"};
  for (const char* endpoint : refused) {
    SCOPED_TRACE(endpoint);
    try {
      push().setServerEndpoint(endpoint);
      ADD_FAILURE() << "accepted";
    } catch (const rt::InvalidArgumentError& e) {
      EXPECT_STREQ(e.what(), "The server endpoint must be a host name, optionally with a port.");
      // The message is a fixed text and does not repeat the refused value.
      EXPECT_EQ(std::string(e.what()).find("evil"), std::string::npos);
    }
    EXPECT_EQ(push().serverEndpoint(), "");
  }
  // The notifier refuses such a host too, and nothing is sent.
  start("Orvell iOS");
  EXPECT_THROW(push().nativePushImpl()->setServerEndpoint("good.test@evil.test"),
               rt::InvalidArgumentError);
  EXPECT_THROW(push().setServerEndpoint("good.test@evil.test"), rt::InvalidArgumentError);
  // A refused value must change neither side. The facade checks before it stores or forwards, so
  // facade and notifier still agree on the old endpoint.
  EXPECT_EQ(push().serverEndpoint(), ENDPOINT);
  EXPECT_EQ(push().nativePushImpl()->serverEndpoint(), ENDPOINT);
  for (const auto& r : requests()) {
    EXPECT_EQ(r.request.url, "https://push.example.test/api/notification");
  }
  push().setServerEndpoint("127.0.0.1:8443");
  push().setServerEndpoint("[::1]:8443");
  // The last value set wins and arrives unchanged, which also shows that an IPv6 address is
  // accepted in brackets with a port.
  EXPECT_EQ(push().nativePushImpl()->serverEndpoint(), "[::1]:8443");
}

TEST_F(PushNotificationExtensionTest, StoredDigestIsOfTheTokenTheSubscriptionCarried) {
  start("Android Linux");
  m_extension->emitRegistered("reg-1");
  m_rt.loop().runUntilIdle();
  ASSERT_EQ(requests().size(), 1u);
  push().setAccessToken("a newer token");  // set while the answer is on its way
  answer(Answer::withStatus(201, ""));
  // The digest is taken from the token sent with the request, not from the current setting.
  // Storing the digest of "a newer token" would make the next registration believe the service
  // already knows it, and the new token would never be sent.
  EXPECT_EQ(m_extension->preference("accessTokenKey"), accessTokenDigest(TOKEN));
  // So the next registration sees the token changed and subscribes with the new one.
  m_extension->answer("register", 1);
  push().registerNotifier();
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(PushNotificationExtensionTest, NewRegisterNoticeResetsTheAttemptCounter) {
  start("Orvell iOS");
  for (int i = 0; i < 3; ++i) {
    answer(Answer::failure("refused"));
  }
  EXPECT_EQ(takeEvents().size(), 1u);  // code 20
  // The notifier's next "register" notice starts three fresh attempts.
  push().registerNotifier();
  // The POST for this answer came from the "register" notice, which set the count back. This
  // failure and the next each cause a retry without a notice, making requests five and six; the
  // third one uses up the attempts and reports.
  answer(Answer::failure("refused"));
  answer(Answer::failure("refused"));
  EXPECT_TRUE(takeEvents().empty());
  // Three requests from the first round and three from the second.
  EXPECT_EQ(requests().size(), 6u);
  answer(Answer::failure("refused"));
  EXPECT_EQ(takeEvents().size(), 1u);
}

TEST_F(PushNotificationExtensionTest, RefusedSubscriptionEndsARegistration) {
  struct Case {
    int status;
    const char* line;
  };
  const Case cases[] = {{401, "4 app.id Orvell Driftwell registration failed: not authenticated"},
                        {400, "4 app.id Orvell Driftwell registration failed: bad request"}};
  start("Orvell iOS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each row first has to make the device registered, since the row before ended that. The
    // answers are queued because the POST sent by `start` stays open and would take a direct one.
    m_rt.http().enqueue(Answer::withStatus(201, ""));
    push().registerWithOrvellDriftwell();
    m_rt.loop().runUntilIdle();
    ASSERT_TRUE(push().isRegistered());
    m_rt.http().enqueue(Answer::withStatus(c.status, ""));
    push().registerWithOrvellDriftwell();
    m_rt.loop().runUntilIdle();
    EXPECT_FALSE(push().isRegistered());
  }
}

TEST_F(PushNotificationExtensionTest, SettingsReachTheNotifier) {
  // The sender account goes to the native register; later settings reach the notifier that
  // exists.
  push().setSenderEmail("sender@push.test");
  start("Android Linux");
  ASSERT_EQ(m_extension->callsTo("register").size(), 1u);
  // The account was set before a notifier existed, so it reaches the platform because the facade
  // hands it over just before registering. It travels as the fourth argument of the native call.
  EXPECT_EQ(m_extension->callsTo("register")[0].args.at(3), Value("sender@push.test"));
  // The reference stays valid because the setters below change this notifier in place; only
  // `setNotificationType` or a reset would replace it.
  PushNotifier& notifier = *push().nativePushImpl();
  EXPECT_EQ(notifier.senderEmail(), "sender@push.test");
  push().setSenderEmail("other@push.test");
  EXPECT_EQ(notifier.senderEmail(), "other@push.test");
  push().setDebug(true);
  EXPECT_TRUE(notifier.debug());
  push().setAccessToken("renewed");
  EXPECT_EQ(notifier.accessToken(), "renewed");
  push().setPushPattern("p");
  EXPECT_EQ(notifier.pushPattern(), "p");
  push().setServerEndpoint("other.test");
  EXPECT_EQ(notifier.serverEndpoint(), "other.test");
  push().setDebug(false);
  EXPECT_FALSE(notifier.debug());
}

TEST_F(PushNotificationExtensionTest, EveryFixedLogLineComesFromItsFlow) {
  // Each DEBUG and ERROR text of the push client, driven through the flow that writes it. Lines
  // are compared as "level text", from the native log or, before a notifier exists, from the
  // debug output.
  const std::string startFailure = rt::logText(rt::InvalidArgumentError("no route"));
  // Built with the same function as the real request body. The rows run with debug on, so the
  // false given here also shows that this field does not follow the debug switch.
  const std::string pollBody = NotificationProtocol::subscriptionBody(
      PollChannel{"longpolling", 50, false}, NotificationProtocol::DEFAULT_PUSH_PATTERN);
  const auto ios = [this] { start("Orvell iOS"); };
  const auto subscribed = [this] {
    start("Orvell iOS");
    answer(Answer::withStatus(201, R"({"registration_id":"r-1"})"));
  };
  // After `subscribed` the poll is the open request, so the answer given here is the poll's
  // answer.
  const auto polled = [this, subscribed](Answer a) {
    subscribed();
    answer(std::move(a));
  };
  const auto unsubscribed = [this, subscribed](Answer a) {
    subscribed();
    m_rt.http().enqueue(std::move(a));
    push().unregisterFromOrvellDriftwell();
    m_rt.loop().runUntilIdle();
  };
  // Stores the settings but does not register, so a row can first script the native replies or
  // choose a sleep time.
  const auto android = [this] {
    m_rt.device().setManufacturer("Android Linux");
    push().setServerEndpoint(ENDPOINT);
    push().setAccessToken(TOKEN);
  };
  struct Row {
    int level;
    std::string text;
    std::function<void()> flow;
  };
  const Row rows[] = {
      // The facade.
      {4, "Sender email: s@push.test", [this] { push().setSenderEmail("s@push.test"); }},
      {4, "Register with Orvell Driftwell", ios},
      {4, "Registration URL: https://push.example.test/api/notification", ios},
      {4, "Registration Data: " + pollBody, ios},
      {1, "Unable to register for push notifications: no route",
       [this] {
         m_rt.device().setManufacturer("Orvell iOS");
         push().setServerEndpoint(ENDPOINT);
         // Strikes the next request to start, which is the POST that `registerNotifier` leads to.
         m_rt.http().failNextStart("no route");
         push().registerNotifier();
       }},
      {4, startFailure,
       [this] {
         m_rt.device().setManufacturer("Orvell iOS");
         push().setServerEndpoint(ENDPOINT);
         m_rt.http().failNextStart("no route");
         push().registerNotifier();
       }},
      {4, "Orvell Driftwell registration status: 201", subscribed},
      {4, "Orvell Driftwell registration failed: not authenticated",
       [this, ios] {
         ios();
         answer(Answer::withStatus(401, ""));
       }},
      {4, "Orvell Driftwell registration failed: bad request",
       [this, ios] {
         ios();
         answer(Answer::withStatus(400, ""));
       }},
      {4, "Orvell Driftwell registration complete", subscribed},
      {1, "JSON Parse Error: <html>",
       [this, ios] {
         ios();
         answer(Answer::withStatus(201, "<html>"));
       }},
      {4, "Registration id = r-1", subscribed},
      {4, "Unable to register with Orvell Driftwell: refused",
       [this, ios] {
         ios();
         answer(Answer::failure("refused"));
       }},
      {4, "Unregister from Orvell Driftwell", [unsubscribed] { unsubscribed(Answer::ok()); }},
      {4, "Unregistration URL: https://push.example.test/api/notification",
       [unsubscribed] { unsubscribed(Answer::ok()); }},
      {1, "Unable to unregister for push notifications: no route",
       [this, subscribed] {
         subscribed();
         m_rt.http().failNextStart("no route");
         push().unregisterFromOrvellDriftwell();
       }},
      {4, startFailure,
       [this, subscribed] {
         subscribed();
         m_rt.http().failNextStart("no route");
         push().unregisterFromOrvellDriftwell();
       }},
      {4, "Orvell Driftwell unregistration status: 200",
       [unsubscribed] { unsubscribed(Answer::ok()); }},
      {4, "Orvell Driftwell unregistration failed: not authenticated",
       [unsubscribed] { unsubscribed(Answer::withStatus(401)); }},
      {4, "Orvell Driftwell unregistration failed: token not found",
       [unsubscribed] { unsubscribed(Answer::withStatus(404)); }},
      {4, "Orvell Driftwell unregistration complete",
       [unsubscribed] { unsubscribed(Answer::ok()); }},
      {4, "Unable to unregister with Orvell Driftwell: reset",
       [unsubscribed] { unsubscribed(Answer::failure("reset")); }},
      // The notifier base.
      {4, "Network state: wifi",
       [ios] {
         ios();
         (void)push().networkState();
       }},
      // The native notifier.
      {4, "Register called", [this] { start("Android Linux"); }},
      {4, "Register called with sleep time of 5 seconds",
       [android] {
         android();
         push().registerNotifier(5);
       }},
      {4, "Registration id: reg-9",
       [this, android] {
         android();
         m_extension->answer("register", 1);
         m_extension->setPreference("registrationKey", "reg-9");
         push().registerNotifier();
       }},
      {4, "Re-register with the Orvell Driftwell:, accessToken: ",
       [this, android] {
         android();
         m_extension->answer("register", 1);
         push().registerNotifier();
       }},
      {4, "Starting C2DM availability timer", [this] { start("Android Linux"); }},
      {4, "Checking if C2DM is availabile...",
       [this, android] {
         android();
         m_extension->answer("register", 1);
         // With the matching digest in place the notifier takes the device as subscribed and goes
         // on to the availability check. Without it, it would subscribe again, as in the row
         // before.
         m_extension->setPreference("accessTokenKey", accessTokenDigest(TOKEN));
         push().registerNotifier();
       }},
      // The long-polling notifier.
      {4, "Polling is currently unavailable",
       [this, subscribed] {
         subscribed();
         // The 401 ends the registration, so the next timer tick finds the notifier not subscribed
         // and logs that polling is unavailable.
         m_rt.http().enqueue(Answer::withStatus(401));
         push().registerWithOrvellDriftwell();
         m_rt.loop().runUntilIdle();
         m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
       }},
      {4, "Is currently polling...",
       [this, subscribed] {
         subscribed();
         m_rt.loop().advance(LongPollingNotifier::POLLING_TIMER_DELAY_MS);
       }},
      {4, "Poll the Orvell Driftwell", subscribed},
      {1, "Unable to poll: no route",
       [this, ios] {
         ios();
         // The POST is already open at this point, so the failure hits the next request to start:
         // the poll that the 201 sets off.
         m_rt.http().failNextStart("no route");
         answer(Answer::withStatus(201));
       }},
      {4, startFailure,
       [this, ios] {
         ios();
         m_rt.http().failNextStart("no route");
         answer(Answer::withStatus(201));
       }},
      {4, "Orvell Driftwell polling successful", [polled] { polled(Answer::ok("{}")); }},
      {4, "Last notification = n-1", [polled] { polled(Answer::ok(R"({"uid":"n-1"})")); }},
      {4, "Nothing to do", [polled] { polled(Answer::ok(R"({"uid":null})")); }},
      {1, "JSON Parse Error: <p>", [polled] { polled(Answer::ok("<p>")); }},
      {4, "Orvell Driftwell polling failed: 502", [polled] { polled(Answer::withStatus(502)); }},
      {4, "Unable to poll with Orvell Driftwell: timed out",
       [polled] { polled(Answer::failure("timed out")); }},
  };
  for (const Row& row : rows) {
    const std::string expected = std::to_string(row.level) + " " + row.text;
    SCOPED_TRACE(expected);
    internal::resetPushNotificationExtensionForTesting();
    m_rt.loop().runUntilIdle();
    // The facade is new in each row and starts with debug off, so this is a real change and sets
    // the level to DEBUG. The debug output is cleared afterwards, leaving just the lines of this
    // row's flow.
    push().setDebug(true);
    m_rt.debug().clear();
    const std::size_t nativeBefore = m_extension->logLines().size();
    row.flow();
    std::vector<std::string> lines;
    for (std::size_t i = nativeBefore; i < m_extension->logLines().size(); ++i) {
      const auto& line = m_extension->logLines()[i];
      lines.push_back(std::to_string(line.level) + " " + line.text.toString());
    }
    for (const std::string& line : m_rt.debugLines()) {
      // "level app.id text" on the debug output.
      const std::size_t appId = line.find(" app.id ");
      if (appId != std::string::npos) {
        // Cuts the application id out. In "4 app.id Nothing to do" the part " app.id " is 8
        // characters long, so what is left is "4", a blank and the text, the same form as the
        // lines from the native log.
        lines.push_back(line.substr(0, appId) + " " + line.substr(appId + 8));
      }
    }
    // Other lines of the flow are allowed; the row claims that its own line is among them, not
    // that it is the sole one or in a given place.
    EXPECT_THAT(lines, ::testing::Contains(expected));
    takeEvents();
  }
  push().setDebug(false);
}

TEST_F(PushNotificationExtensionTest, ThrowingListenerSkipsNoStep) {
  // A "propertyChange" listener of the facade that throws on every change of `isRegistered`:
  // each answer's handling still runs to its end, and the failure is logged, not lost.
  start("Orvell iOS");
  auto thrower = rt::makeListener([](const rt::EventPtr& e) {
    if (static_cast<const rt::PropertyUpdateEvent&>(*e).property() == "isRegistered") {
      throw std::runtime_error("listener failed");
    }
  });
  push().addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, thrower);
  const auto errorsLogged = [this] {
    std::size_t count = 0;
    for (const auto& line : m_extension->logLines()) {
      // The condition counts as 0 or 1. Both parts are needed: the level shows that the failure
      // was logged as an error, the text that it was this listener's failure.
      count += line.level == PushNotificationLogger::ERROR &&
               line.text.toString().find("listener failed") != std::string::npos;
    }
    return count;
  };

  answer(Answer::withStatus(201, ""));
  EXPECT_TRUE(push().isRegistered());
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{
                "status:Registration:Successfully registered with Orvell Driftwell"}));
  EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "GET"})) << "polling started";
  EXPECT_EQ(errorsLogged(), 1u);

  // Transport failures while subscribed: the retries and the error notice still follow.
  for (int i = 0; i < 3; ++i) {
    // Queued, because the poll opened by the 201 is still waiting. The three failures go to the
    // direct POST and its two retries.
    m_rt.http().enqueue(Answer::failure("refused"));
  }
  push().registerWithOrvellDriftwell();
  m_rt.loop().runUntilIdle();
  EXPECT_FALSE(push().isRegistered());
  EXPECT_EQ(methods(), (std::vector<std::string>{"POST", "GET", "POST", "POST", "POST"}));
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{
                "pushError:20:Failed to register with Orvell Driftwell for push notification events"}));
  // One more than before, not three more: the first failure changes `isRegistered` from true to
  // false, and the retries find it false already, so the listener is not called again.
  EXPECT_EQ(errorsLogged(), 2u);

  // A 200 to the unsubscribe still sends its notice.
  push().removeEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, thrower);
  // Done while the throwing listener is detached, so that afterwards it meets the change made by
  // the 200 and not this preparation.
  push().setIsRegistered(true);
  push().addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, thrower);
  m_rt.http().enqueue(Answer::withStatus(200, ""));
  push().unregisterFromOrvellDriftwell();
  m_rt.loop().runUntilIdle();
  EXPECT_FALSE(push().isRegistered());
  EXPECT_EQ(takeEvents(),
            (std::vector<std::string>{
                "status:Unregistration:Successfully unregistered with Orvell Driftwell"}));
}


TEST_F(PushNotificationExtensionTest, NotifierListenerMayEndTheFacadeInsideASetting) {
  // A "propertyChange" listener on the notifier drops the facade (the test reset) while a
  // setting of the facade is being forwarded to it: nothing of the dead facade runs afterwards,
  // and the notifier it held neither registers nor subscribes.
  struct Case {
    const char* property;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"debug", [] { push().setDebug(true); }},
      {"serverEndpoint", [] { push().setServerEndpoint("other.test"); }},
      {"accessToken", [] { push().setAccessToken("renewed"); }},
      {"pushPattern", [] { push().setPushPattern("p"); }},
      {"senderEmail", [] { push().setSenderEmail("s@push.test"); }},
      {"senderEmail", [] { push().registerNotifier(); }},
      {"availabilityInterval", [] { push().setPushAvailabilityInterval(30); }},
      {"isRegistered", [] { push().setIsRegistered(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    internal::resetPushNotificationExtensionForTesting();
    m_rt.loop().runUntilIdle();
    m_rt.device().setManufacturer("Orvell iOS");
    push().setServerEndpoint(ENDPOINT);
    push().setNotificationType();
    push().setSenderEmail("first@push.test");
    push().nativePushImpl()->setSenderEmail("");  // so that the next registration changes it
    const std::string property = c.property;
    int resets = 0;
    auto resetter = rt::makeListener([&resets, property](const rt::EventPtr& e) {
      if (static_cast<const rt::PropertyUpdateEvent&>(*e).property() == property && resets == 0) {
        ++resets;
        internal::resetPushNotificationExtensionForTesting();
      }
    });
    push().nativePushImpl()->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, resetter);
    const std::size_t before = requests().size();
    // The reset happens inside this call. The facade holds itself alive until its setter returns,
    // so the setter can still look at its own state, see that its life has ended and stop.
    c.set();
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(push().isInitialized()) << "a new facade, made by the next access";
    // Matters most for the `registerNotifier` row: the facade ends while the sender account is
    // being handed over, so the registration that would follow, and its POST, must not happen.
    EXPECT_EQ(requests().size(), before);
    takeEvents();
  }
  push().setDebug(false);
}

TEST_F(PushNotificationExtensionTest, SubscribeAnswerAfterACompletedUnregistrationIsDropped) {
  // A subscribe sent while subscribed (the engine starts again) is still open when an
  // unregistration completes: its late 201 neither registers the device again nor polls.
  start("Orvell iOS");
  answer(Answer::withStatus(201, ""));
  ASSERT_EQ(methods(), (std::vector<std::string>{"POST", "GET"}));
  // This is subscribe number 2; the one sent by `start` was number 1. The DELETEs sent next note 2
  // as the last subscribe before them, so once one succeeds, the answers of subscribes up to 2 are
  // ignored.
  push().registerNotifier();  // a second POST, left open
  ASSERT_EQ(methods().back(), "POST");
  m_rt.http().enqueue(Answer::withStatus(200, ""));
  m_rt.http().enqueue(Answer::withStatus(200, ""));
  push().unregister();
  m_rt.loop().runUntilIdle();
  ASSERT_FALSE(push().isRegistered());
  takeEvents();
  // The open subscribe's answer is not heard; no later tick polls or subscribes.
  const std::size_t sent = requests().size();
  // The result is not checked, since the test does not care whether the request is still open,
  // only that a late 201 changes nothing.
  m_rt.http().respond(Answer::withStatus(201, R"({"registration_id":"late"})"));
  m_rt.loop().runUntilIdle();
  m_rt.loop().advance(10 * LongPollingNotifier::POLLING_TIMER_DELAY_MS);
  EXPECT_FALSE(push().isRegistered());
  EXPECT_EQ(requests().size(), sent);
  EXPECT_TRUE(takeEvents().empty());

  // A subscribe sent after the unsubscribe is a new wish: its answer counts.
  m_rt.http().enqueue(Answer::withStatus(200, ""));
  push().setIsRegistered(true);
  push().unregisterFromOrvellDriftwell();
  // Subscribe number 3 goes out after a DELETE that noted 2. When the DELETE succeeds, the limit
  // stays at 2, and as 3 lies above it the 201 is heard and registers the device.
  push().registerWithOrvellDriftwell();
  m_rt.loop().runUntilIdle();
  ASSERT_TRUE(m_rt.http().respond(Answer::withStatus(201, "")));
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(push().isRegistered());
}

}  // namespace
}  // namespace dw::push
