/*
 * Pairs requests with scripted answers, whichever comes first: start() takes the next queued
 * answer or parks the request, and respond() serves the oldest parked one. Both end in deliver(),
 * which posts tasks to the loop. The list of live ids decides whether a posted task still has an
 * effect.
 */
#include "dwkit/runtime/testing/scripted_http_client.h"

#include <algorithm>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/loop/loop.h"

namespace dw::rt::testing {

namespace {

// Values are appended as they are, without escaping: "/p" with a=1 and b=2 becomes "/p?a=1&b=2".
std::string withQuery(const HttpRequest& request) {
  std::string url = request.url;
  for (const auto& [key, value] : request.variables) {
    url += (url.find('?') == std::string::npos ? "?" : "&") + key + "=" + value;
  }
  return url;
}

}  // namespace

ScriptedHttpClient::ScriptedHttpClient(Loop& loop)
    : m_loop(loop), m_alive(std::make_shared<bool>(true)) {}

ScriptedHttpClient::~ScriptedHttpClient() {
  *m_alive = false;
}

HttpClient::RequestId ScriptedHttpClient::start(const HttpRequest& request, Handlers handlers) {
  if (m_startFailure) {
    std::string message = std::move(*m_startFailure);
    // A moved-from optional still holds a value, so without the reset every later start would
    // throw too.
    m_startFailure.reset();
    throw InvalidArgumentError(message);
  }
  RequestId id = m_nextId++;
  m_requests.push_back(Recorded{id, request, withQuery(request), false, false});
  m_live.push_back(id);
  Pending pending{id, std::move(handlers)};
  if (m_script.empty()) {
    m_pending.push_back(std::move(pending));
  } else {
    Answer answer = std::move(m_script.front());
    m_script.pop_front();
    deliver(std::move(pending), std::move(answer));
  }
  return id;
}

void ScriptedHttpClient::cancel(RequestId id) {
  auto live = std::find(m_live.begin(), m_live.end(), id);
  if (live == m_live.end()) {
    return;
  }
  // Dropping the id silences tasks already posted for it; a request that has ended is no longer
  // live, so cancelling it changes nothing.
  m_live.erase(live);
  std::erase_if(m_pending, [id](const Pending& p) { return p.id == id; });
  if (Recorded* r = find(id)) {
    r->cancelled = true;
  }
}

void ScriptedHttpClient::enqueue(Answer answer) {
  m_script.push_back(std::move(answer));
}

bool ScriptedHttpClient::respond(Answer answer) {
  if (m_pending.empty()) {
    return false;
  }
  Pending pending = std::move(m_pending.front());
  m_pending.pop_front();
  deliver(std::move(pending), std::move(answer));
  return true;
}

void ScriptedHttpClient::failNextStart(std::string message) {
  m_startFailure = std::move(message);
}

// The pointer leads into a vector and is valid only until the next start() adds a request.
ScriptedHttpClient::Recorded* ScriptedHttpClient::find(RequestId id) {
  for (Recorded& r : m_requests) {
    if (r.id == id) {
      return &r;
    }
  }
  return nullptr;
}

void ScriptedHttpClient::deliver(Pending pending, Answer answer) {
  auto handlers = std::make_shared<Handlers>(std::move(pending.handlers));
  RequestId id = pending.id;
  std::weak_ptr<bool> alive = m_alive;
  // The flag is tested first, since a task may run after the client is gone and must not touch its
  // members then.
  auto isLive = [this, alive, id] {
    auto a = alive.lock();
    return a && *a && std::find(m_live.begin(), m_live.end(), id) != m_live.end();
  };
  auto end = [this, id] {
    std::erase(m_live, id);
    if (Recorded* r = find(id)) {
      r->answered = true;
    }
  };
  if (answer.ioError) {
    m_loop.post([isLive, end, handlers, text = *answer.ioError] {
      if (isLive()) {
        // The request ends before its handler runs, so a handler that cancels this id does not
        // mark it cancelled.
        end();
        if (handlers->onIoError) {
          handlers->onIoError(text);
        }
      }
    });
    return;
  }
  m_loop.post([isLive, handlers, status = answer.status] {
    if (isLive() && handlers->onStatus) {
      handlers->onStatus(status);
    }
  });
  m_loop.post([isLive, end, handlers, body = std::move(answer.body)]() mutable {
    // Checked again because the status handler, or anything run between the two tasks, may have
    // cancelled the request.
    if (isLive()) {
      end();
      if (handlers->onComplete) {
        handlers->onComplete(std::move(body));
      }
    }
  });
}

}  // namespace dw::rt::testing
