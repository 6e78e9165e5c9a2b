// The native-extension bridge with the scriptable test extension: opening, calls, and notices
// queued on the loop.
#include "dwkit/runtime/extensions/extension_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/extensions/extension_error_event.h"
#include "dwkit/runtime/events/status_report_event.h"
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::rt {
namespace {

using ::testing::ElementsAre;
using testing::ScriptableExtension;
using testing::TestRuntime;

constexpr const char* ID = "ezo.com.example.Native";

// Member order matters here: the runtime is built before the extension registered in it, and the
// listeners capture `this` to write into `m_notices`. Both event kinds go into that one list as
// text, so a test can check the order across kinds with a single comparison.
class ExtensionBridgeTest : public ::testing::Test {
 protected:
  TestRuntime m_rt;
  std::shared_ptr<ScriptableExtension> m_ext = m_rt.addScriptableExtension(ID);
  std::vector<std::string> m_notices;
  ListenerHandle m_onStatus = makeListener([this](const EventPtr& e) {
    // A cast to a reference throws `std::bad_cast` for an event of another type, so a wrongly
    // typed notice can't pass as an empty line. Code "0" with level "{}" is recorded as "status 0
    // {}".
    auto& status = dynamic_cast<StatusReportEvent&>(*e);
    m_notices.push_back("status " + status.code() + " " + status.level());
  });
  ListenerHandle m_onError = makeListener([this](const EventPtr& e) {
    m_notices.push_back("error " + dynamic_cast<ExtensionErrorEvent&>(*e).text());
  });

  // Contexts opened here all report into the same `m_notices`, which doesn't tell which one an
  // event reached; a test with two contexts needs a listener of its own for the second.
  std::shared_ptr<ExtensionContext> openListened() {
    auto context = m_rt.extensions().open(ID, "");
    context->addEventListener(StatusReportEvent::STATUS, m_onStatus);
    context->addEventListener(ExtensionErrorEvent::ERROR, m_onError);
    return context;
  }
};

TEST_F(ExtensionBridgeTest, MissingExtensionGivesNoContext) {
  EXPECT_EQ(m_rt.extensions().open("ezo.com.example.Missing", ""), nullptr);
  // The fixture registered ID, so this removal must report true; the open after it then takes the
  // same null path as an id that was not registered.
  EXPECT_TRUE(m_rt.extensions().remove(ID));
  EXPECT_EQ(m_rt.extensions().open(ID, ""), nullptr);
  EXPECT_THROW(m_rt.extensions().add(ID, nullptr), InvalidArgumentError);
}

TEST_F(ExtensionBridgeTest, CallsAreRecordedWithTypedArgumentsAndAnsweredFromTheScript) {
  auto context = m_rt.extensions().open(ID, "kind");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->extensionId(), ID);
  EXPECT_EQ(m_ext->lastContextType(), "kind");
  m_ext->answer("getNetworkState", 1);
  // `at(1)` picks the second argument, so {0, "text"} answers "text" and proves that positions are
  // kept.
  m_ext->answerWith("echo", [](const std::vector<Value>& args) { return args.at(1); });
  m_ext->answerWith("fail",
                    [](const std::vector<Value>&) -> Value { throw IoError("native failure"); });

  EXPECT_EQ(context->call("getNetworkState", {true, "app"}).toString(), "1");
  EXPECT_EQ(context->call("echo", {0, "text"}).toString(), "text");
  // A function with no scripted answer gives a null value instead of throwing.
  EXPECT_TRUE(context->call("unscripted").isNull());
  EXPECT_THROW(context->call("fail"), IoError);

  // All four calls count, including the unscripted one and the one that threw. The check is an
  // ASSERT because the next line indexes the list.
  ASSERT_EQ(m_ext->calls().size(), 4u);
  const testing::ExtensionCall& first = m_ext->calls()[0];
  EXPECT_EQ(first.function, "getNetworkState");
  ASSERT_EQ(first.args.size(), 2u);
  // A string literal can convert to bool in C++, so checking both types shows that "app" arrived
  // as a string and `true` as a bool.
  EXPECT_TRUE(first.args[0].isBool());
  EXPECT_TRUE(first.args[1].isString());
  EXPECT_EQ(m_ext->callsTo("echo").size(), 1u);
}

TEST_F(ExtensionBridgeTest, NoticeEmittedDuringACallArrivesOnTheNextTurn) {
  auto context = openListened();
  // The scripted answer emits both notices while `call` is still on the stack, which is the case
  // where an inline dispatch would show.
  m_ext->answerWith("register", [&](const std::vector<Value>&) {
    m_ext->emitStatus("Registration", R"({"response":{"event_code":1}})");
    m_ext->emitError("service not available");
    return Value(2);
  });
  EXPECT_EQ(context->call("register", {}).toString(), "2");
  // Still empty after the call has returned: the notices wait in the loop until it is run.
  EXPECT_TRUE(m_notices.empty());
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(m_notices, ElementsAre(R"(status Registration {"response":{"event_code":1}})",
                                     "error service not available"));
}

TEST_F(ExtensionBridgeTest, NoticesFromAnotherThreadArriveOnTheLoopThread) {
  auto context = openListened();
  std::thread native([&] {
    for (int i = 0; i < 3; ++i) {
      m_ext->emitStatus(std::to_string(i), "{}");
    }
  });
  // Joining first makes sure all three notices are queued before the loop runs; otherwise
  // `runUntilIdle` could find nothing to do and return too early.
  native.join();
  m_rt.loop().runUntilIdle();
  EXPECT_THAT(m_notices, ElementsAre("status 0 {}", "status 1 {}", "status 2 {}"));
}

TEST_F(ExtensionBridgeTest, NoticeAfterTheContextIsGoneIsDropped) {
  auto context = openListened();
  m_ext->emitStatus("queued", "{}");  // queued while the context lives
  // Drops the test's reference between the two emits, so one notice is already queued when the
  // context goes and the other is emitted afterwards. Neither may reach the listeners.
  context.reset();
  m_ext->emitStatus("late", "{}");
  m_rt.loop().runUntilIdle();
  EXPECT_TRUE(m_notices.empty());
  EXPECT_EQ(m_rt.loop().pendingTaskCount(), 0u);
}

TEST_F(ExtensionBridgeTest, NoticesGoToTheContextOpenedLast) {
  // `first` stays alive to the end of the test, so its silence comes from the routing and not from
  // a closed context.
  auto first = openListened();
  auto second = m_rt.extensions().open(ID, "");
  int secondNotices = 0;
  auto counter = makeListener([&](const EventPtr&) { ++secondNotices; });
  second->addEventListener(StatusReportEvent::STATUS, counter);
  m_ext->emitStatus("c", "{}");
  m_rt.loop().runUntilIdle();
  EXPECT_EQ(m_ext->openCount(), 2);
  EXPECT_TRUE(m_notices.empty());
  EXPECT_EQ(secondNotices, 1);
}

}  // namespace
}  // namespace dw::rt
