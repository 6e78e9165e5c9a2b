/*
 * Checks the scripted client through real HttpLoader objects: the order and content of the events
 * they dispatch, and the silence after a cancel or a loader's destruction. Events are written down
 * as short text lines, and the loop is run by hand, so each test can look at the state before and
 * after delivery.
 */
#include "dwkit/runtime/testing/scripted_http_client.h"

#include <gtest/gtest.h>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/net/http_loader.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/runtime/testing/virtual_loop.h"

namespace dw::rt::testing {
namespace {

// Turns a loader's events into lines such as "httpStatus 401" or "complete denied". The listeners
// capture this object and the loader by reference, so both must stay in place while events can
// arrive.
struct Heard {
  std::vector<std::string> notices;
  std::vector<ListenerHandle> keep;

  void listenTo(HttpLoader& loader) {
    for (const char* type :
         {HttpStatusEvent::HTTP_STATUS, IoEventType::COMPLETE, IoErrorEvent::IO_ERROR}) {
      auto l = makeListener([this, &loader](const EventPtr& e) {
        std::string line = e->type();
        if (auto* s = dynamic_cast<HttpStatusEvent*>(e.get())) {
          line += " " + std::to_string(s->status());
        } else if (auto* io = dynamic_cast<IoErrorEvent*>(e.get())) {
          line += " " + io->text();
        } else {
          // The remaining type is completion, which carries no text of its own, so the line takes
          // the loader's data.
          line += " " + loader.data();
        }
        notices.push_back(line);
      });
      loader.addEventListener(type, l);
      keep.push_back(l);
    }
  }
};

TEST(ScriptedHttpClient, AnswersThroughTheLoopInContractOrder) {
  TestRuntime rt;  // its HTTP client is the scripted double
  VirtualLoop& loop = rt.loop();
  ScriptedHttpClient& http = rt.http();
  http.enqueue(ScriptedHttpClient::Answer::withStatus(401, "denied"));
  // A failure yields a single ioError line, with no status before it.
  http.enqueue(ScriptedHttpClient::Answer::failure("Couldn't connect to server"));
  HttpLoader first, second, third;
  Heard a, b, c;
  a.listenTo(first);
  b.listenTo(second);
  c.listenTo(third);

  HttpRequest r;
  r.url = "https://host/api/notification";
  r.variables = {{"registration_id", "r1"}};
  first.load(r);
  second.load(r);
  third.load(r);  // no scripted answer left: waits like a long poll
  // Nothing may arrive inside load(), even though two answers were already queued.
  EXPECT_TRUE(a.notices.empty());
  loop.runUntilIdle();
  EXPECT_EQ(a.notices, (std::vector<std::string>{"httpStatus 401", "complete denied"}));
  EXPECT_EQ(b.notices, (std::vector<std::string>{"ioError Couldn't connect to server"}));
  EXPECT_TRUE(c.notices.empty());
  EXPECT_TRUE(third.isLoading());
  EXPECT_EQ(http.pendingCount(), 1u);

  // The third request took no scripted answer, so it is the one that respond() serves; once it is
  // served, a further respond() returns false.
  EXPECT_TRUE(http.respond(ScriptedHttpClient::Answer::ok("{\"uid\":\"9\"}")));
  loop.runUntilIdle();
  EXPECT_EQ(c.notices, (std::vector<std::string>{"httpStatus 200", "complete {\"uid\":\"9\"}"}));
  ASSERT_EQ(http.requests().size(), 3u);
  EXPECT_EQ(http.requests()[0].fullUrl, "https://host/api/notification?registration_id=r1");
  EXPECT_FALSE(http.respond(ScriptedHttpClient::Answer::ok()));
}

TEST(ScriptedHttpClient, CancelAndDestructionSilenceTheAnswer) {
  VirtualLoop loop;
  auto client = std::make_shared<ScriptedHttpClient>(loop);
  ScriptedHttpClient& http = *client;
  HttpRequest r;
  r.url = "https://host/";
  Heard heard;
  {
    HttpLoader loader(client);
    heard.listenTo(loader);
    http.enqueue(ScriptedHttpClient::Answer::ok("x"));
    loader.load(r);
    // The answer's tasks are already posted when close() cancels the request, so they run and must
    // find it no longer live.
    loader.close();
    loop.runUntilIdle();
    EXPECT_TRUE(heard.notices.empty());
    EXPECT_TRUE(http.requests()[0].cancelled);

    http.enqueue(ScriptedHttpClient::Answer::ok("y"));
    // This time nobody calls close(): the loader's destruction at the end of the scope has to
    // silence the queued answer.
    loader.load(r);
  }  // the loader dies with its answer queued
  loop.runUntilIdle();
  EXPECT_TRUE(heard.notices.empty());

  http.failNextStart("Invalid URL.");
  HttpLoader loader(client);
  EXPECT_THROW(loader.load(r), InvalidArgumentError);
  // A start that throws must not leave the loader believing that a request is under way.
  EXPECT_FALSE(loader.isLoading());
}

}  // namespace
}  // namespace dw::rt::testing
