#include "dwkit/push/push_notification_logger.h"

#include <gtest/gtest.h>

#include "dwkit/push/internal/push_log_route.h"
#include "dwkit/push/testing/push_notifier_testing.h"
#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_push_extension.h"

namespace dw::push {
namespace {

using Logger = PushNotificationLogger;

class PushNotificationLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { m_rt.application().setApplicationId("app.id"); }
  void TearDown() override {
    internal::setCurrentNotifierSource({});
    Logger::setLoggingLevel(Logger::INFO);
  }

  // Routes the logger through a long-polling notifier on the scripted extension.
  std::unique_ptr<internal::BaseOnlyNotifier> routeThroughNotifier() {
    auto notifier = std::make_unique<internal::BaseOnlyNotifier>(
        &m_facade, m_rt.extensions().open(standins::PushExtensionNotices::EXTENSION_ID, ""));
    internal::setCurrentNotifierSource([n = notifier.get()] { return n; });
    return notifier;
  }

  rt::testing::TestRuntime m_rt;
  std::shared_ptr<standins::ScriptedPushExtension> m_extension =
      standins::ScriptedPushExtension::install(m_rt.extensions());
  rt::EventSender m_facade;
};

TEST_F(PushNotificationLoggerTest, LevelGating) {
  struct Case {
    int setting;
    const char* written;  // the levels written, in call order fatal..debug
  };
  const Case cases[] = {
      {Logger::INFO, "0123"}, {Logger::DEBUG, "01234"}, {Logger::FATAL, "0"}, {-1, ""},
      {99, "01234"},
  };
  EXPECT_EQ(Logger::loggingLevel(), Logger::INFO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    m_rt.debug().clear();
    Logger::setLoggingLevel(c.setting);
    Logger::fatal("f");
    Logger::error("e");
    Logger::warn("w");
    Logger::info("i");
    Logger::debug("d");
    std::string written;
    for (const std::string& line : m_rt.debugLines()) {
      written += line.substr(0, 1);
    }
    EXPECT_EQ(written, c.written);
  }
}

TEST_F(PushNotificationLoggerTest, JoinsPartsWithCommas) {
  Logger::info("a", "b");
  Logger::info("count", 3, true);
  Logger::info("lone");
  Logger::error(rt::InvalidOperationError("bad state"));
  Logger::error("failed", rt::IoError("disk"));
  Logger::warn();
  EXPECT_EQ(m_rt.debugLines(), (std::vector<std::string>{
                                   "3 app.id a,b",
                                   "3 app.id count,3,true",
                                   "3 app.id lone",
                                   "1 app.id InvalidOperationError: bad state",
                                   "1 app.id failed,IoError: disk",
                                   "2 app.id ",
                               }));
}

TEST_F(PushNotificationLoggerTest, WritesThroughTheCurrentNotifierOnceOneExists) {
  Logger::info("before");
  auto notifier = routeThroughNotifier();
  Logger::warn("after", 1);
  Logger::debug("not written");

  EXPECT_EQ(m_rt.debugLines(), std::vector<std::string>{"3 app.id before"});
  const auto& lines = m_extension->logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, Logger::WARN);
  EXPECT_EQ(lines[0].tag, "app.id:LongPolling");
  EXPECT_EQ(lines[0].text, rt::Value("after,1"));

  // A source that has no notifier now sends lines back to the debug output.
  internal::setCurrentNotifierSource([] { return nullptr; });
  Logger::info("again");
  EXPECT_EQ(m_rt.debugLines().back(), "3 app.id again");
}

TEST_F(PushNotificationLoggerTest, TodoIgnoresTheLevelAndTheNotifier) {
  auto notifier = routeThroughNotifier();
  Logger::setLoggingLevel(-1);
  Logger::todo("dev", "a", 2);
  EXPECT_EQ(m_rt.debugLines(), std::vector<std::string>{"TODO: <dev> a,2"});
  EXPECT_TRUE(m_extension->logLines().empty());
}

}  // namespace
}  // namespace dw::push
