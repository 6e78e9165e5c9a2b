#include "dwkit/runtime/net/request_tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/runtime/loop/timer.h"

namespace dw::rt {
namespace {

using Answer = testing::ScriptedHttpClient::Answer;

HttpRequest get() {
  HttpRequest request;
  request.url = "https://host.test/x";
  request.method = HttpMethod::GET;
  return request;
}

std::vector<std::string> s_logged;
void recordError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    s_logged.push_back(e.what());
  }
}

// Records what each handler heard, in order.
RequestTracker::Handlers recording(std::vector<std::string>& heard) {
  return {.onStatus = [&heard](int s) { heard.push_back("status " + std::to_string(s)); },
          .onComplete = [&heard](const std::string& b) { heard.push_back("complete " + b); },
          .onIoError = [&heard](const std::string& t) { heard.push_back("io " + t); }};
}

TEST(RequestTracker, HandlersRunOnLaterTurnsAndEndedRequestsLeaveTheCount) {
  testing::TestRuntime rt;
  RequestTracker tracker;
  std::vector<std::string> heard;
  rt.http().enqueue(Answer::withStatus(201, "body"));
  rt.http().enqueue(Answer::failure("refused"));
  tracker.start(get(), recording(heard));
  tracker.start(get(), recording(heard));
  EXPECT_TRUE(heard.empty());  // never inside `start`
  EXPECT_EQ(tracker.inFlight(), 2u);
  rt.loop().runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"status 201", "complete body", "io refused"}));
  EXPECT_EQ(tracker.inFlight(), 0u);

  // Empty handlers are allowed.
  rt.http().enqueue(Answer::ok("x"));
  tracker.start(get(), {});
  rt.loop().runUntilIdle();
  EXPECT_EQ(tracker.inFlight(), 0u);
}

TEST(RequestTracker, CancelAllAndDestructionSilenceEveryRequest) {
  testing::TestRuntime rt;
  std::vector<std::string> heard;
  auto tracker = std::make_unique<RequestTracker>();
  int ticks = 0;
  Timer timer(rt.loop(), 10, tracker->guard([&ticks] { ++ticks; }));
  timer.start();

  tracker->start(get(), recording(heard));
  tracker->cancelAll();
  EXPECT_EQ(tracker->inFlight(), 0u);
  EXPECT_TRUE(rt.http().requests().at(0).cancelled);
  rt.loop().advance(10);
  EXPECT_EQ(ticks, 1) << "guarded callbacks outlive cancelAll";

  // Cancelled from its own status handler: the completion that was due never comes.
  RequestTracker* raw = tracker.get();
  tracker->start(get(), {.onStatus =
                             [&heard, raw](int s) {
                               heard.push_back("status " + std::to_string(s));
                               raw->cancelAll();
                             },
                         .onComplete =
                             [&heard](const std::string& b) { heard.push_back("complete " + b); },
                         .onIoError = {}});
  ASSERT_TRUE(rt.http().respond(Answer::ok("late")));
  rt.loop().runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"status 200"}));

  tracker->start(get(), recording(heard));
  tracker.reset();
  rt.loop().advance(100);
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(ticks, 1) << "no guarded callback runs after the tracker";
  EXPECT_TRUE(rt.http().requests().at(2).cancelled);
}

TEST(RequestTracker, HandlerMayEndItsTrackerAndThrowsGoToTheLog) {
  testing::TestRuntime rt;
  s_logged.clear();
  auto tracker = std::make_unique<RequestTracker>(&recordError);
  rt.http().enqueue(Answer::ok("a"));
  rt.http().enqueue(Answer::ok("b"));
  tracker->start(get(), {.onStatus = {},
                         .onComplete =
                             [](const std::string&) { throw std::runtime_error("handler failed"); },
                         .onIoError = {}});
  tracker->start(get(), {.onStatus = {},
                         .onComplete = [&tracker](const std::string&) { tracker.reset(); },
                         .onIoError = {}});
  rt.loop().runUntilIdle();
  EXPECT_EQ(tracker, nullptr);
  EXPECT_EQ(s_logged, (std::vector<std::string>{"handler failed"}));

  // The default log writes the stack trace to the debug output.
  RequestTracker plain;
  plain.guard([] { throw InvalidArgumentError("tick failed"); })();
  ASSERT_FALSE(rt.debugLines().empty());
  EXPECT_NE(rt.debugLines().back().find("tick failed"), std::string::npos);
}

TEST(RequestTracker, StartFailuresLeaveNothingInFlight) {
  testing::TestRuntime rt;
  RequestTracker tracker;
  rt.http().failNextStart("bad url");
  EXPECT_THROW(tracker.start(get(), {}), InvalidArgumentError);
  EXPECT_EQ(tracker.inFlight(), 0u);
  rt.runtime().setHttp(nullptr);
  try {
    tracker.start(get(), {});
    FAIL() << "started without a client";
  } catch (const InvalidOperationError& e) {
    EXPECT_STREQ(e.what(), "No HTTP client is installed.");
  }
}

}  // namespace
}  // namespace dw::rt
