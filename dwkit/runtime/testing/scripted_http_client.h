// An HTTP client double for unit tests of the subsystems: it records every request and answers
// from a script, through the loop (works on the VirtualLoop), with the same contract as the real
// client: nothing inside `start`; status and completion as two queued tasks; an I/O error alone.
//
// clang-format off
//   dw::rt::testing::ScriptedHttpClient http(loop);
//   http.enqueue(ScriptedHttpClient::Answer::withStatus(201, "{\"registration_id\":\"r1\"}"));
//   facade.registerWithOrvellDriftwell();          // uses the first scripted answer
//   loop.runUntilIdle();
//   EXPECT_EQ(http.requests().at(0).request.method, "POST");
// clang-format on
//
// A request that finds no scripted answer stays pending (like a long poll) until the test
// answers it with `respond`.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dwkit/runtime/net/http_client.h"

namespace dw::rt {
class Loop;
}

namespace dw::rt::testing {

class ScriptedHttpClient : public HttpClient {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    // Set: the request gets no answer and ends in an I/O error with this text.
    std::optional<std::string> ioError;

    static Answer ok(std::string body = {}) { return Answer{200, std::move(body), std::nullopt}; }
    static Answer withStatus(int code, std::string body = {}) {
      return Answer{code, std::move(body), std::nullopt};
    }
    static Answer failure(std::string text) { return Answer{0, {}, std::move(text)}; }
  };

  struct Recorded {
    RequestId id = 0;
    HttpRequest request;
    std::string fullUrl;  // the URL with the query variables appended
    bool cancelled = false;
    bool answered = false;
  };

  // `loop` carries the answers and must outlive the client.
  explicit ScriptedHttpClient(Loop& loop);
  ~ScriptedHttpClient() override;

  RequestId start(const HttpRequest& request, Handlers handlers) override;
  void cancel(RequestId id) override;

  // Queues an answer for the next request started without one.
  void enqueue(Answer answer);
  // Answers the oldest pending request (queued tasks as usual). Returns false when none waits.
  bool respond(Answer answer);
  // Makes the next `start` throw InvalidArgumentError with `message` (and record nothing).
  void failNextStart(std::string message);

  // Every request started, in order, with what became of it.
  const std::vector<Recorded>& requests() const { return m_requests; }
  // Requests waiting for an answer.
  std::size_t pendingCount() const { return m_pending.size(); }

 private:
  struct Pending {
    RequestId id;
    Handlers handlers;
  };
  void deliver(Pending pending, Answer answer);
  Recorded* find(RequestId id);

  Loop& m_loop;
  std::shared_ptr<bool> m_alive;
  RequestId m_nextId = 1;
  std::deque<Answer> m_script;
  std::deque<Pending> m_pending;
  std::vector<RequestId> m_live;  // started, not yet ended or cancelled
  std::vector<Recorded> m_requests;
  std::optional<std::string> m_startFailure;
};

}  // namespace dw::rt::testing
