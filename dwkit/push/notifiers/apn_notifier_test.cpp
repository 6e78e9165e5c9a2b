/*
 * Drives APNNotifier through a scripted extension: the tests emit notices, run the loop until idle
 * and compare the recorded events, or inspect the arguments of the native calls. Events read
 * "pushError:code:text", and takeEvents hands over what was recorded since it was last asked.
 */
#include "dwkit/push/notifiers/apn_notifier.h"

#include <gtest/gtest.h>

#include "dwkit/push/testing/notifier_test_fixture.h"

namespace dw::push {
namespace {

using rt::Value;

class APNNotifierTest : public internal::NotifierTestFixture {
 protected:
  void SetUp() override {
    NotifierTestFixture::SetUp();
    // This platform form's calls carry no application id.
    m_extension->answer("register", 2);
    // Unregistering is accepted by default; a test that wants a refusal replaces this answer with
    // false.
    m_extension->answer("unregister", true);
    m_notifier = std::make_unique<APNNotifier>(&m_facade, m_context);
    record(*m_notifier, {"register", "unregister"});
    record(m_facade, {"pushNotified", "pushAvailable", "pushNotAvailable", "networkNotAvailable",
                      "pushError"});
  }
  std::unique_ptr<APNNotifier> m_notifier;
};

TEST_F(APNNotifierTest, OnlyTheFirstThreeNoticesMeanSomething) {
  m_extension->emitRegistered("apn-token");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_notifier->registrationId(), "apn-token");
  m_extension->emitNotified();
  // Both notices are queued before the loop runs, so the expected list also checks that they are
  // handled in the order sent.
  m_extension->emitUnregistered();
  m_rt.loop().runUntilIdle();
  // Unregistration clears the stored id.
  EXPECT_EQ(m_notifier->registrationId(), "");
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"register", "pushNotified", "unregister"}));

  // What the other notifier turns into availability, back-off or specific errors is unspecified
  // here.
  for (int code = 4; code <= 12; ++code) {
    SCOPED_TRACE(code);
    m_extension->emitEvent(code, "", "err");
    m_rt.loop().runUntilIdle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:-1:err"}));
  }
  EXPECT_TRUE(m_extension->callsTo("register").empty());  // notice 4 registers nothing

  // This malformed status yields no event at all; the single expected error comes from the error
  // notice after it.
  m_extension->emitStatus("", "not json");
  m_extension->emitErrorNotice("broken");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:-1:broken"}));
}

TEST_F(APNNotifierTest, NativeCallsCarryOnlyTheDebugFlagAndPattern) {
  m_notifier->setDebug(true);
  m_notifier->setPushPattern("pattern");
  m_notifier->registerNotifier(30);
  m_notifier->unregister();
  m_notifier->checkAvailability();
  ASSERT_EQ(m_extension->callsTo("register").size(), 1u);
  // The sleep time of 30 passed above must not show up among the arguments.
  EXPECT_EQ(m_extension->callsTo("register")[0].args, (std::vector<Value>{true, "pattern"}));
  EXPECT_EQ(m_extension->callsTo("unregister")[0].args, (std::vector<Value>{true}));
  EXPECT_TRUE(m_extension->callsTo("isPushAvailable").empty());
  // An accepted unregister sends nothing by itself, since "unregister" follows only from the
  // native notice.
  EXPECT_TRUE(takeEvents().empty());

  // A refusal, by contrast, is reported before unregister returns, so the loop need not run.
  m_extension->answer("unregister", false);
  m_notifier->unregister();
  EXPECT_EQ(takeEvents(), (std::vector<std::string>{"pushError:1:unregistration error"}));

  // The base's readers: a subscription for this notifier would carry an empty device id.
  EXPECT_EQ(m_notifier->deviceId(), "");
  // The base answers with empty text here, without a stored value behind it.
  EXPECT_EQ(m_notifier->getPreference("accessTokenKey"), "");
  EXPECT_EQ(m_notifier->type(), "APN");
  EXPECT_EQ(m_notifier->mode(), PushNotifier::MODE_PUSH);
}

}  // namespace
}  // namespace dw::push
