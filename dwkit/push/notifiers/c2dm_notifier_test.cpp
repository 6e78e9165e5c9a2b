#include "dwkit/push/notifiers/c2dm_notifier.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "dwkit/push/testing/notifier_test_fixture.h"
#include "dwkit/push/native_push_interface.h"
#include "dwkit/runtime/events/property_update_event.h"

namespace dw::push {
namespace {

using rt::Value;

class C2DMNotifierTest : public internal::NotifierTestFixture {
 protected:
  void SetUp() override {
    NotifierTestFixture::SetUp();
    m_notifier = std::make_unique<C2DMNotifier>(&m_facade, m_context);
    record(*m_notifier, {"register", "unregister"});
    record(m_facade, {"pushNotified", "pushAvailable", "pushNotAvailable", "networkNotAvailable",
                      "pushError", "register", "unregister"});
  }

  // The sleep times handed to the native register so far.
  std::vector<std::int64_t> sleepTimes() const {
    std::vector<std::int64_t> times;
    for (const auto& call : m_extension->callsTo("register")) {
      times.push_back(call.args.at(4).toInt());
    }
    return times;
  }

  std::unique_ptr<C2DMNotifier> m_notifier;
};

TEST_F(C2DMNotifierTest, StatusNoticesBecomePushEvents) {
  struct Case {
    std::string level;
    std::vector<std::string> events;
  };
  const auto notice = [](const std::string& response) {
    return R"({"response":)" + response + "}";
  };
  const Case cases[] = {
      {notice(R"({"event_code":3})"), {"pushNotified"}},
      {notice(R"({"event_code":"3"})"), {"pushNotified"}},  // a numeric text counts
      {notice(R"({"event_code":5,"error":"no account"})"), {"pushError:5:no account"}},
      {notice(R"({"event_code":6,"error":"auth"})"), {"pushError:6:auth"}},
      {notice(R"({"event_code":7,"error":"many"})"), {"pushError:7:many"}},
      {notice(R"({"event_code":8,"error":"sender"})"), {"pushError:0:sender"}},
      {notice(R"({"event_code":9,"error":"phone"})"), {"pushError:9:phone"}},
      {notice(R"({"event_code":10})"), {"networkNotAvailable"}},
      {notice(R"({"event_code":11})"), {"pushAvailable"}},
      {notice(R"({"event_code":12})"), {"pushNotAvailable"}},
      {notice(R"({"event_code":0,"error":"zero"})"), {"pushError:-1:zero"}},
      {notice(R"({"event_code":13})"), {"pushError:-1:"}},
      {notice(R"({"error":"no code"})"), {"pushError:-1:no code"}},
      {notice(R"({"event_code":5,"error":7})"), {"pushError:5:"}},  // an error that is no text
      // Dropped: not JSON, no "response" object.
      {"not json", {}},
      {R"({"event_code":3})", {}},
      {R"({"response":3})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    m_extension->emitStatus("", c.level);
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(takeEvents(), c.events);
  }
  m_extension->emitErrorNotice("native failure");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:-1:native failure"}));
}

TEST_F(C2DMNotifierTest, RegisteredAndUnregisteredNoticesStayOnTheNotifier) {
  m_extension->emitRegistered("reg-1");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notifier->registrationId(), "reg-1");
  m_extension->emitUnregistered();
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notifier->registrationId(), "");
  // Each is heard once: on the notifier, not on the facade.
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"register", "unregister"}));
}

TEST_F(C2DMNotifierTest, RegisterHandsTheNativeSideItsSettings) {
  m_notifier->setDebug(true);
  m_notifier->setPushPattern("pattern");
  m_notifier->setSenderEmail("sender@example.test");
  m_notifier->setAvailabilityInterval(0);
  m_notifier->registerNotifier(5);
  const auto calls = m_extension->callsTo("register");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args,
            (std::vector<Value>{true, "app.id", "pattern", "sender@example.test", 5}));
  // Result 2: under way, nothing happens now.
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_TRUE(m_extension->callsTo("dispatchPendingRequests").empty());
}

TEST_F(C2DMNotifierTest, RefusedRegistrationIsAnError) {
  const Value refusals[] = {0, Value(), "1"};  // a missing or non-integer result counts as 0
  for (const Value& result : refusals) {
    SCOPED_TRACE(result.toString());
    m_extension->answer("register", result);
    m_notifier->registerNotifier();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:0:registration error"}));
  }
}

TEST_F(C2DMNotifierTest, ExistingRegistrationComparesTheStoredDigest) {
  const std::string token = "tok/en+1";
  struct Case {
    const char* name;
    std::string stored;
    std::string token;
    bool subscribedAlready;
  };
  const Case cases[] = {
      {"digest of the current token", accessTokenDigest(token), token, true},
      {"nothing stored", "", token, false},
      {"raw token of an earlier version", token, token, false},
      {"digest of another token", accessTokenDigest("other"), token, false},
      {"no current token", accessTokenDigest(""), "", false},
  };
  m_extension->answer("register", 1);
  m_notifier->setAvailabilityInterval(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_notifier->setIsRegistered(!c.subscribedAlready);
    m_extension->clearCalls();
    m_extension->setPreference("registrationKey", "reg-9");
    m_extension->setPreference("accessTokenKey", c.stored);
    m_notifier->setAccessToken(c.token);
    m_notifier->registerNotifier();

    EXPECT_EQ(m_notifier->registrationId(), "reg-9");
    EXPECT_EQ(m_notifier->isRegistered(), c.subscribedAlready);
    EXPECT_EQ(takeEvents(), c.subscribedAlready ? std::vector<std::string>{}
                                                : std::vector<std::string>{"register"});
    std::vector<std::string> calls;
    for (const auto& call : m_extension->calls()) {
      if (call.function != "getPreferences" && call.function != "log") {
        calls.push_back(call.function);
      }
    }
    EXPECT_EQ(calls, c.subscribedAlready
                         ? (std::vector<std::string>{"register", "isPushAvailable",
                                                     "dispatchPendingRequests"})
                         : (std::vector<std::string>{"register", "dispatchPendingRequests"}));
  }
}

TEST_F(C2DMNotifierTest, ReRegistrationLogLineHoldsNoSecret) {
  PushNotificationLogger::setLoggingLevel(PushNotificationLogger::DEBUG);
  m_extension->answer("register", 1);
  m_extension->setPreference("accessTokenKey", "stale-secret");
  m_notifier->setAccessToken("the-secret-token");
  m_notifier->registerNotifier();
  const auto lines = m_rt.debugLines();
  ASSERT_FALSE(lines.empty());
  bool sawReRegister = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find(accessTokenDigest("the-secret-token")), std::string::npos) << line;
    sawReRegister |= line == "4 app.id Re-register with the Orvell Driftwell:, accessToken: ";
  }
  EXPECT_TRUE(sawReRegister);
}

TEST_F(C2DMNotifierTest, ServiceNotAvailableReRegistersWithGrowingSleepTime) {
  m_notifier->setAvailabilityInterval(0);
  m_notifier->registerNotifier(0);
  for (int i = 0; i < 3; ++i) {
    m_extension->emitRegistrationError(4, "unavailable");
    m_rt.loop().runUntilIdle();
  }
  EXPECT_EQ(sleepTimes(), (std::vector<std::int64_t>{0, 60, 120, 240}));
  EXPECT_TRUE(takeEvents().empty());  // no event for notice 4

  // While registered, notice 4 does nothing.
  m_notifier->setIsRegistered(true);
  m_extension->emitRegistrationError(4, "unavailable");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(sleepTimes().size(), 4u);

  // A later register from the facade also doubles it.
  m_notifier->registerNotifier(0);
  EXPECT_EQ(m_notifier->registrationSleepTime(), 960);
}

TEST_F(C2DMNotifierTest, ErrorListenerMayDestroyTheNotifierDuringAReRegistration) {
  // Notice 4 re-registers; the refusal's "pushError" reaches a listener that drops the notifier
  // (as the facade's test reset does). The re-registration must end there, starting no timer.
  m_extension->answer("register", 0);
  auto destroyer = rt::makeListener([this](const rt::EventPtr&) { m_notifier.reset(); });
  m_facade.addEventListener(PushNotificationErrorEvent::ERROR, destroyer);
  m_extension->emitRegistrationError(4, "unavailable");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notifier, nullptr);
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:0:registration error"}));
  EXPECT_EQ(m_rt.loop().pendingCallbackCount(), 0u);
}

TEST_F(C2DMNotifierTest, BackOffStopsAtTheLargestSleepTime) {
  m_notifier->setAvailabilityInterval(0);
  for (int i = 0; i < 40; ++i) {
    m_notifier->registerNotifier();
  }
  EXPECT_EQ(m_notifier->registrationSleepTime(), std::numeric_limits<std::int32_t>::max());
}

TEST_F(C2DMNotifierTest, OneAvailabilityTimerPerNotifier) {
  m_notifier->setAvailabilityInterval(0);
  m_notifier->registerNotifier();
  EXPECT_EQ(m_notifier->availabilityTimerCount(), 0u);

  // Raising the interval starts a timer only at the next register; more registers, and the
  // re-registrations of "service not available" notices, start no second one.
  m_notifier->setAvailabilityInterval(600);
  EXPECT_EQ(m_notifier->availabilityTimerCount(), 0u);
  m_notifier->registerNotifier();
  m_notifier->registerNotifier();
  for (int i = 0; i < 8; ++i) {
    m_extension->emitRegistrationError(4, "unavailable");
    m_rt.loop().runUntilIdle();
  }
  EXPECT_EQ(m_extension->callsTo("register").size(), 11u);
  EXPECT_EQ(m_notifier->availabilityTimerCount(), 1u);
  EXPECT_EQ(m_rt.loop().pendingCallbackCount(), 1u);

  // Ticks while unregistered ask nothing.
  m_rt.loop().advance(600000);
  EXPECT_TRUE(m_extension->callsTo("isPushAvailable").empty());

  // Registered: one check per period.
  m_notifier->setIsRegistered(true);
  m_rt.loop().advance(1200000);
  const auto checks = m_extension->callsTo("isPushAvailable");
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].args, (std::vector<Value>{false, "app.id"}));

  // The timer keeps its period until a register asks for another, which restarts it.
  m_notifier->setAvailabilityInterval(60);
  m_rt.loop().advance(60000);
  EXPECT_EQ(m_extension->callsTo("isPushAvailable").size(), 2u);
  m_extension->answer("register", 1);
  m_extension->setPreference("accessTokenKey", accessTokenDigest("t"));
  m_notifier->setAccessToken("t");
  m_notifier->registerNotifier();
  m_extension->clearCalls();
  m_rt.loop().advance(120000);
  EXPECT_EQ(m_extension->callsTo("isPushAvailable").size(), 2u);
  EXPECT_EQ(m_notifier->availabilityTimerCount(), 1u);

  // Destroying the notifier stops its timer.
  m_notifier.reset();
  m_extension->clearCalls();
  m_rt.loop().advance(1200000);
  EXPECT_TRUE(m_extension->calls().empty());
}

TEST_F(C2DMNotifierTest, UnregisterReportsOnlyARefusal) {
  m_notifier->unregister();
  EXPECT_TRUE(takeEvents().empty());
  const Value refusals[] = {false, Value(), 0};
  for (const Value& result : refusals) {
    SCOPED_TRACE(result.toString());
    m_extension->answer("unregister", result);
    m_notifier->unregister();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:1:unregistration error"}));
  }
  EXPECT_EQ(m_extension->callsTo("unregister").back().args, (std::vector<Value>{false, "app.id"}));
}

TEST_F(C2DMNotifierTest, PreferencesAndDeviceIdGoThroughTheNativeSide) {
  m_notifier->setPreference("accessTokenKey", "digest");
  EXPECT_EQ(m_extension->preference("accessTokenKey"), "digest");
  EXPECT_EQ(m_notifier->getPreference("accessTokenKey"), "digest");
  EXPECT_EQ(m_notifier->deviceId(), "standin-device-id");
  // Results that are not texts count as unset.
  m_extension->answer("getPreferences", 5);
  m_extension->answer("getDeviceId", Value());
  EXPECT_EQ(m_notifier->getPreference("accessTokenKey"), "");
  EXPECT_EQ(m_notifier->deviceId(), "");
}


TEST_F(C2DMNotifierTest, ThrowingIdListenerSkipsNoStepOfARegistration) {
  // A "propertyChange" listener that throws when the registration id changes: the register
  // still compares the digest, asks for the subscription, flushes the pending requests and
  // starts the availability timer; the failure reaches the caller afterwards.
  auto thrower = rt::makeListener([](const rt::EventPtr& e) {
    if (static_cast<const rt::PropertyUpdateEvent&>(*e).property() == "registrationId") {
      throw std::runtime_error("listener failed");
    }
  });
  m_notifier->addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, thrower);
  m_extension->answer("register", 1);
  m_extension->setPreference("registrationKey", "reg-9");
  EXPECT_THROW(m_notifier->registerNotifier(), std::runtime_error);
  EXPECT_EQ(m_notifier->registrationId(), "reg-9");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"register"}));
  EXPECT_EQ(m_extension->callsTo("dispatchPendingRequests").size(), 1u);
  m_notifier->setIsRegistered(true);
  m_extension->clearCalls();
  m_rt.loop().advance(600000);
  EXPECT_EQ(m_extension->callsTo("isPushAvailable").size(), 1u) << "the timer runs";

  // Notice 1 with a new id: "register" still goes out.
  m_extension->emitRegistered("reg-10");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notifier->registrationId(), "reg-10");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"register"}));
}

}  // namespace
}  // namespace dw::push
