#include "dwkit/standins/testing/scripted_push_extension.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/extensions/extension_error_event.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::standins {
namespace {

using rt::Value;

class ScriptedPushExtensionTest : public ::testing::Test {
 protected:
  rt::testing::TestRuntime m_rt;
  std::shared_ptr<ScriptedPushExtension> m_extension =
      ScriptedPushExtension::install(m_rt.extensions());
  std::shared_ptr<rt::ExtensionContext> m_context =
      m_rt.extensions().open(PushExtensionNotices::EXTENSION_ID, "");
};

TEST_F(ScriptedPushExtensionTest, EmitsStatusNoticesWithJsonLevelThroughTheLoop) {
  ASSERT_NE(m_context, nullptr);
  std::vector<std::pair<std::string, std::string>> notices;
  std::vector<std::string> errors;
  auto onStatus = rt::makeListener([&](const rt::EventPtr& event) {
    auto status = std::static_pointer_cast<rt::StatusReportEvent>(event);
    notices.emplace_back(status->code(), status->level());
  });
  auto onError = rt::makeListener([&](const rt::EventPtr& event) {
    errors.push_back(std::static_pointer_cast<rt::ExtensionErrorEvent>(event)->text());
  });
  m_context->addEventListener(rt::StatusReportEvent::STATUS, onStatus);
  m_context->addEventListener(rt::ExtensionErrorEvent::ERROR, onError);

  m_extension->emitRegistered("reg-1");
  m_extension->emitUnregistered();
  m_extension->emitRegistrationError(PushExtensionNotices::EVENT_AUTHENTICATION_FAILED, "bad");
  m_extension->emitPushAvailable();
  m_extension->emitErrorNotice("boom");
  EXPECT_TRUE(notices.empty());  // never inside the call that emits
  m_rt.loop().runUntilIdle();

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1", R"({"response":{"event_code":1,"registration_id":"reg-1"}})"},
      {"2", R"({"response":{"event_code":2}})"},
      {"6", R"({"response":{"event_code":6,"error":"bad"}})"},
      {"11", R"({"response":{"event_code":11}})"},
  };
  EXPECT_EQ(notices, expected);
  EXPECT_EQ(errors, std::vector<std::string>{"boom"});
}

TEST_F(ScriptedPushExtensionTest, DefaultAnswersKeepStateAndCheckArgumentOrder) {
  ASSERT_NE(m_context, nullptr);
  EXPECT_EQ(m_context->call("getNetworkState", {false, "app"}), Value(1));
  m_extension->setNetworkState(2);
  EXPECT_EQ(m_context->call("getNetworkState", {true, "app"}), Value(2));

  EXPECT_EQ(m_context->call("getPreferences", {false, "app", "registrationKey"}), Value(""));
  m_context->call("setPreferences", {false, "app", "accessTokenKey", "abc"});
  EXPECT_EQ(m_context->call("getPreferences", {false, "app", "accessTokenKey"}), Value("abc"));
  EXPECT_EQ(m_extension->preference("accessTokenKey"), "abc");

  EXPECT_EQ(m_context->call("register", {false, "app", "/files/*", "sender", 0}), Value(2));
  EXPECT_EQ(m_context->call("unregister", {false, "app"}), Value(true));
  EXPECT_EQ(m_context->call("getDeviceId", {false, "app"}), Value("standin-device-id"));
  m_context->call("log", {3, "app:C2DM", "hello"});
  m_context->call("log", {4, "app:C2DM", Value()});
  ASSERT_EQ(m_extension->logLines().size(), 2u);
  EXPECT_EQ(m_extension->logLines()[0].tag, "app:C2DM");
  EXPECT_EQ(m_extension->logLines()[0].text, Value("hello"));
  EXPECT_TRUE(m_extension->logLines()[1].text.isNull());

  // Calls in another order fail where they are made.
  struct Case {
    const char* function;
    std::vector<Value> args;
  };
  const Case wrong[] = {
      {"getNetworkState", {"app", false}},
      {"getPreferences", {false, "app"}},
      {"setPreferences", {"app", false, "key", "value"}},
      {"register", {"app", false, "/files/*", "sender", 0}},
      {"log", {"app:C2DM", 3, "text"}},
      {"isPushAvailable", {}},
  };
  for (const Case& c : wrong) {
    SCOPED_TRACE(c.function);
    EXPECT_THROW(m_context->call(c.function, c.args), rt::InvalidArgumentError);
  }
  EXPECT_EQ(m_extension->callsTo("getNetworkState").size(), 3u);
}

}  // namespace
}  // namespace dw::standins
