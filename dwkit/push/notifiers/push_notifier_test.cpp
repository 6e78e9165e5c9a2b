/*
 * Exercises the base notifier through a minimal derived class, against a scripted native extension
 * and a plain event sender in the facade's place. The fixture opens the extension's context within
 * a test runtime; the tests then drive the notifier and compare the recorded native calls, log
 * lines and events with what they expect. They cover constructor checks, defaults, reading of
 * network codes, log text and tags, change events, and which sender each event kind is dispatched
 * on.
 */
#include "dwkit/push/notifiers/push_notifier.h"

#include <gtest/gtest.h>

#include "dwkit/push/testing/push_notifier_testing.h"
#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/property_update_event.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_push_extension.h"

namespace dw::push {
namespace {

using internal::BaseOnlyNotifier;
using rt::Value;

// Member order matters: the extension is installed into the runtime's registry, and the context is
// then opened from that registry. Moving the context above either of them would use an object that
// is not yet constructed.
class PushNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_rt.application().setApplicationId("app.id");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // context.
    ASSERT_NE(m_context, nullptr);
  }
  void TearDown() override {
    // The level is set on the logger class, not on a fixture object, so a test that raises it to
    // DEBUG would otherwise affect the tests after it.
    PushNotificationLogger::setLoggingLevel(PushNotificationLogger::INFO);
  }

  // Records every event of `types` that reaches `sender`, in order.
  rt::ListenerHandle record(rt::EventSender& sender, std::initializer_list<const char*> types) {
    // One listener serves all the types and writes to the fixture's single list, so recording on
    // two senders still gives one common order of arrival.
    auto listener = rt::makeListener([this](const rt::EventPtr& e) { m_events.push_back(e); });
    for (const char* type : types) {
      sender.addEventListener(type, listener);
    }
    return listener;
  }

  rt::testing::TestRuntime m_rt;
  std::shared_ptr<standins::ScriptedPushExtension> m_extension =
      standins::ScriptedPushExtension::install(m_rt.extensions());
  std::shared_ptr<rt::ExtensionContext> m_context =
      m_rt.extensions().open(standins::PushExtensionNotices::EXTENSION_ID, "");
  rt::EventSender m_facade;
  std::vector<rt::EventPtr> m_events;
};

TEST_F(PushNotifierTest, ConstructionChecksInOrder) {
  try {
    // Facade and context are null here too, so getting the "directly instantiated" message shows
    // that the `self` check comes first.
    BaseOnlyNotifier notifier(nullptr, nullptr, "LongPolling", PushNotifier::MODE_POLL, false);
    FAIL() << "made without itself as self";
  } catch (const rt::InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "PushNotifier cannot be directly instantiated.");
  }
  // Covers each argument missing alone and both together; a check that looked at only one of them
  // would fail a row.
  const std::pair<rt::EventSender*, std::shared_ptr<rt::ExtensionContext>> missing[] = {
      {&m_facade, nullptr}, {nullptr, m_context}, {nullptr, nullptr}};
  for (const auto& [facade, context] : missing) {
    try {
      BaseOnlyNotifier notifier(facade, context);
      FAIL() << "made with a missing facade or context";
    } catch (const rt::InvalidOperationError& e) {
      EXPECT_STREQ(e.what(), "Invalid arguments passed into constructor.");
    }
  }
}

TEST_F(PushNotifierTest, DefaultsAndBaseOperations) {
  BaseOnlyNotifier notifier(&m_facade, m_context, "C2DM", PushNotifier::MODE_PUSH);
  EXPECT_FALSE(notifier.debug());
  EXPECT_EQ(notifier.type(), "C2DM");
  EXPECT_EQ(notifier.mode(), PushNotifier::MODE_PUSH);
  EXPECT_FALSE(notifier.isRegistered());
  EXPECT_EQ(notifier.registrationId(), "");
  EXPECT_EQ(notifier.availabilityInterval(), 600);
  EXPECT_EQ(notifier.deviceId(), "");
  EXPECT_EQ(notifier.getPreference("accessTokenKey"), "");

  // The base's operations reach nothing native.
  notifier.registerNotifier(5);
  notifier.registrationComplete(true);
  notifier.unregistrationComplete(true);
  notifier.unregister();
  notifier.setPreference("accessTokenKey", "x");
  notifier.checkAvailability();
  // The call list is still empty, so construction and the property reads above made no native call
  // either.
  EXPECT_TRUE(m_extension->calls().empty());
  EXPECT_TRUE(m_extension->preferences().empty());
}

TEST_F(PushNotifierTest, NetworkStateReadsTheNativeCodeEveryTime) {
  BaseOnlyNotifier notifier(&m_facade, m_context);
  // Turned on so that the expected first argument, true, differs from the default; a hard-coded
  // false in the native call would show up.
  notifier.setDebug(true);
  PushNotificationLogger::setLoggingLevel(PushNotificationLogger::DEBUG);
  struct Case {
    Value code;
    const PushNetworkState* state;
  };
  // 3 and -1 are integers without a state, so they map to UNKNOWN. Null, "1" and 1.5 are not taken
  // as integers and map to OFFLINE. 2.0 has no fraction and counts as 2, and an unsigned 1 counts
  // as 1.
  const Case cases[] = {
      {0, &PushNetworkState::OFFLINE},   {1, &PushNetworkState::WIFI},
      {2, &PushNetworkState::MOBILE},    {3, &PushNetworkState::UNKNOWN},
      {-1, &PushNetworkState::UNKNOWN},  {Value(), &PushNetworkState::OFFLINE},
      {"1", &PushNetworkState::OFFLINE}, {2.0, &PushNetworkState::MOBILE},
      {1.5, &PushNetworkState::OFFLINE}, {std::uint32_t{1}, &PushNetworkState::WIFI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.toString() + " -> " + c.state->toString());
    // Cleared in each round so that the count of exactly one call below belongs to this read; a
    // cached state would give zero.
    m_extension->clearCalls();
    m_extension->setNetworkState(c.code);
    // Compares addresses, so an equal copy of the state would not pass.
    EXPECT_EQ(&notifier.networkState(), c.state);
    const auto calls = m_extension->callsTo("getNetworkState");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<Value>{true, "app.id"}));
  }
  // Each read logs at DEBUG; with no notifier behind the logger the lines go to the debug output.
  const auto lines = m_rt.debugLines();
  ASSERT_FALSE(lines.empty());
  // Depends on the last row of the table, the unsigned 1, which gives wifi. A row added after it
  // changes this line.
  EXPECT_EQ(lines.back(), "4 app.id Network state: wifi");
}

TEST_F(PushNotifierTest, LogHandsLevelTagAndBlankJoinedText) {
  BaseOnlyNotifier notifier(&m_facade, m_context, "LongPolling");
  notifier.log(2, "a", 7, true);
  notifier.log(3, "one part");
  // A level without parts: the line is still written, with a null text instead of an empty one.
  notifier.log(0);
  const auto& lines = m_extension->logLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_EQ(lines[0].tag, "app.id:LongPolling");
  EXPECT_EQ(lines[0].text, Value("a 7 true"));
  EXPECT_EQ(lines[1].text, Value("one part"));
  EXPECT_EQ(lines[2].tag, "app.id:LongPolling");
  EXPECT_TRUE(lines[2].text.isNull());

  // The tag follows the type.
  notifier.setType("C2DM");
  // The tag is put together at each call, so the new type shows at once on the same notifier.
  notifier.log(1, "x");
  EXPECT_EQ(m_extension->logLines().back().tag, "app.id:C2DM");
}

TEST_F(PushNotifierTest, PropertiesAnnounceOnlyChanges) {
  BaseOnlyNotifier notifier(&m_facade, m_context);
  std::vector<std::string> changes;
  auto listener = rt::makeListener([&](const rt::EventPtr& e) {
    // The cast is valid because this listener is added for the property change type alone.
    const auto& change = static_cast<const rt::PropertyUpdateEvent&>(*e);
    EXPECT_EQ(change.source(), &notifier);
    changes.push_back(change.property() + ":" + change.oldValue().toString() + "->" +
                      change.newValue().toString());
  });
  notifier.addEventListener(rt::PropertyUpdateEvent::PROPERTY_CHANGE, listener);

  // Current values: nothing at all.
  notifier.setIsRegistered(false);
  notifier.setRegistrationId("");
  notifier.setAvailabilityInterval(600);
  // Silent only because the two-argument form of the helper class already starts with this type.
  // It also starts in poll mode, which is why the mode change further down reads 1->0.
  notifier.setType("LongPolling");
  EXPECT_TRUE(changes.empty());

  notifier.setDebug(true);
  notifier.setIsRegistered(true);
  // Repeats the value just set. With the repeated registration id, ten setter calls leave eight
  // entries in the list.
  notifier.setIsRegistered(true);
  notifier.setRegistrationId("reg-1");
  notifier.setRegistrationId("reg-1");
  notifier.setAvailabilityInterval(0);
  notifier.setPushPattern("/files/*");
  notifier.setSenderEmail("sender@example.test");
  notifier.setServerEndpoint("push.example.test");
  notifier.setMode(PushNotifier::MODE_PUSH);
  EXPECT_EQ(changes,
            (std::vector<std::string>{"debug:false->true", "isRegistered:false->true",
                                      "registrationId:->reg-1", "availabilityInterval:600->0",
                                      "pushPattern:->/files/*", "senderEmail:->sender@example.test",
                                      "serverEndpoint:->push.example.test", "mode:1->0"}));
  EXPECT_EQ(notifier.registrationId(), "reg-1");
  EXPECT_EQ(notifier.availabilityInterval(), 0);
}

TEST_F(PushNotifierTest, RegistrationNoticesStayOnTheNotifierOthersGoToTheFacade) {
  BaseOnlyNotifier notifier(&m_facade, m_context);
  // Both senders are recorded for the same six types, so an event sent on the wrong one is still
  // caught and shows up with the wrong target, and one sent on both makes the count exceed four.
  auto onNotifier = record(notifier, {"register", "unregister", "pushError", "pushNotified",
                                      "pushAvailable", "networkNotAvailable"});
  auto onFacade = record(m_facade, {"register", "unregister", "pushError", "pushNotified",
                                    "pushAvailable", "networkNotAvailable"});

  EXPECT_TRUE(notifier.dispatchPushNotificationRegistrationEvent(
      PushNotificationRegistrationEvent::REGISTER));
  notifier.dispatchPushNotificationAvailabilityEvent(
      PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE);
  notifier.dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::ACCOUNT_MISSING,
                                              "no account");
  notifier.dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED);

  // Must be fatal: the loop below runs over m_events but also indexes `expected`, which has four
  // rows, so a fifth event would read past its end.
  ASSERT_EQ(m_events.size(), 4u);
  const std::pair<rt::EventSender*, const char*> expected[] = {
      {&notifier,
       "[PushNotificationRegistrationEvent type=register bubbles=false cancelable=false]"},
      {&m_facade,
       "[PushNotificationAvailabilityEvent type=networkNotAvailable bubbles=false "
       "cancelable=false]"},
      {&m_facade,
       "[PushNotificationErrorEvent type=pushError bubbles=false cancelable=false code=5 "
       "text=no account]"},
      {&m_facade, "[PushNotificationEvent type=pushNotified bubbles=false cancelable=false]"},
  };
  for (std::size_t i = 0; i < m_events.size(); ++i) {
    SCOPED_TRACE(expected[i].second);
    // The target tells which sender dispatched the event, which the text form compared next does
    // not contain.
    EXPECT_EQ(m_events[i]->target(), expected[i].first);
    EXPECT_EQ(m_events[i]->toString(), expected[i].second);
  }
}

}  // namespace
}  // namespace dw::push
