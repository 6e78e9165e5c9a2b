#include "dwkit/runtime/loop/uv_loop.h"

#include <uv.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

// Work on libuv's worker threads. The worker touches only `work` and `failure`; the rest is the
// loop thread's.
struct UvLoop::Work {
  uv_work_t request{};
  UvLoop* loop = nullptr;
  WorkId id = 0;
  std::function<void()> work;
  std::function<void()> done;
  std::exception_ptr failure;
  bool cancelled = false;
};

struct UvLoop::Handles {
  uv_loop_t loop{};
  uv_async_t wake{};
  uv_timer_t timer{};
  std::unordered_map<WorkId, Work*> work;  // queued or under way, owned here
  WorkId nextWorkId = 1;
};

namespace {

void throwOnUvError(int code, const char* what) {
  if (code < 0) {
    throw IoError(std::string(what) + ": " + uv_strerror(code));
  }
}

}  // namespace

UvLoop::UvLoop(std::shared_ptr<DebugOutput> debug)
    : Loop(std::move(debug)), m_handles(std::make_unique<Handles>()) {
  throwOnUvError(uv_loop_init(&m_handles->loop), "Cannot create the event loop");
  m_handles->loop.data = this;
  int rc = uv_async_init(&m_handles->loop, &m_handles->wake, [](uv_async_t* handle) {
    static_cast<UvLoop*>(handle->loop->data)->drainTasks();
  });
  if (rc == 0) {
    rc = uv_timer_init(&m_handles->loop, &m_handles->timer);
    if (rc < 0) {
      uv_close(reinterpret_cast<uv_handle_t*>(&m_handles->wake), nullptr);
      uv_run(&m_handles->loop, UV_RUN_NOWAIT);
    }
  }
  if (rc < 0) {
    uv_loop_close(&m_handles->loop);
    throwOnUvError(rc, "Cannot create the event loop");
  }
}

UvLoop::~UvLoop() {
  closePostTarget();
  m_closing = true;
  uv_timer_stop(&m_handles->timer);
  discardPending();
  // Like libuv's own close, which refuses while requests live: queued work is cancelled, and
  // work a worker has begun is waited for, since it may still be using what it captured.
  for (auto& [id, work] : m_handles->work) {
    work->cancelled = true;
    uv_cancel(reinterpret_cast<uv_req_t*>(&work->request));
  }
  while (!m_handles->work.empty()) {
    uv_run(&m_handles->loop, UV_RUN_ONCE);
  }
  discardPending();  // what the work's captures queued as they died
  uv_close(reinterpret_cast<uv_handle_t*>(&m_handles->wake), nullptr);
  uv_close(reinterpret_cast<uv_handle_t*>(&m_handles->timer), nullptr);
  uv_run(&m_handles->loop, UV_RUN_NOWAIT);
  if (uv_loop_close(&m_handles->loop) != 0) {
    debug().write("UvLoop destroyed with libuv handles still open");
  }
}

void UvLoop::post(std::function<void()> task) {
  enqueueTask(std::move(task));
  uv_async_send(&m_handles->wake);
}

WorkId UvLoop::queueWork(std::function<void()> work, std::function<void()> done) {
  if (!work || !done) {
    throw InvalidArgumentError("Loop work is empty.");
  }
  auto owned = std::make_unique<Work>();
  owned->loop = this;
  owned->id = m_handles->nextWorkId++;
  owned->work = std::move(work);
  owned->done = std::move(done);
  owned->request.data = owned.get();
  m_handles->work.emplace(owned->id, owned.get());
  int rc = uv_queue_work(
      &m_handles->loop, &owned->request,
      [](uv_work_t* request) {
        auto* w = static_cast<Work*>(request->data);
        try {
          w->work();
        } catch (...) {
          w->failure = std::current_exception();
        }
      },
      [](uv_work_t* request, int status) {
        auto* w = static_cast<Work*>(request->data);
        w->loop->finishWork(w, status);
      });
  if (rc < 0) {
    m_handles->work.erase(owned->id);
    throwOnUvError(rc, "Cannot queue work");
  }
  return owned.release()->id;
}

void UvLoop::finishWork(Work* work, int status) noexcept {
  std::unique_ptr<Work> owned(work);
  m_handles->work.erase(work->id);
  if (work->cancelled || status == UV_ECANCELED || m_closing) {
    return;  // the functions die here, on the loop thread
  }
  if (work->failure) {
    std::exception_ptr failure = work->failure;
    runGuarded([failure] { std::rethrow_exception(failure); });
  }
  runGuarded(work->done);
}

void UvLoop::cancelWork(WorkId id) {
  auto found = m_handles->work.find(id);
  if (found == m_handles->work.end() || found->second->cancelled) {
    return;
  }
  Work* work = found->second;
  work->cancelled = true;
  // Not yet picked up by a worker: it never runs. One under way ends unreported. Either way
  // libuv hands the request back through finishWork, which frees it.
  uv_cancel(reinterpret_cast<uv_req_t*>(&work->request));
}

std::size_t UvLoop::workInFlight() const {
  std::size_t count = 0;
  for (const auto& [id, work] : m_handles->work) {
    count += work->cancelled ? 0 : 1;
  }
  return count;
}

std::int64_t UvLoop::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void UvLoop::run() {
  if (m_running) {
    throw InvalidOperationError("UvLoop is already running.");
  }
  m_running = true;
  uv_run(&m_handles->loop, UV_RUN_DEFAULT);
  m_running = false;
}

void UvLoop::stop() {
  m_stopRequested.store(true);
  uv_async_send(&m_handles->wake);
}

uv_loop_t* UvLoop::native() {
  return &m_handles->loop;
}

std::int64_t UvLoop::monotonicMs() const {
  // libuv's time is cached at the start of each loop turn; a deadline taken from it after long
  // work in a task would come early by the length of that work.
  uv_update_time(&m_handles->loop);
  return static_cast<std::int64_t>(uv_now(&m_handles->loop));
}

void UvLoop::timersChanged() {
  if (m_closing) {
    return;
  }
  std::int64_t deadline = nextDeadline();
  if (deadline < 0) {
    uv_timer_stop(&m_handles->timer);
    return;
  }
  auto wait = static_cast<std::uint64_t>(std::max<std::int64_t>(deadline - monotonicMs(), 0));
  uv_timer_start(
      &m_handles->timer,
      [](uv_timer_t* handle) {
        auto* self = static_cast<UvLoop*>(handle->loop->data);
        if (self->m_closing) {
          return;
        }
        self->runDueCallbacks(self->monotonicMs());
        self->timersChanged();
      },
      wait, 0);
}

void UvLoop::drainTasks() {
  if (m_closing) {
    return;
  }
  // The stop request is taken before the batch: every task posted ahead of it is then in the
  // batch. A stop that comes while the batch runs may follow tasks posted after the batch was
  // taken; its own wake-up brings it to the next drain, behind those tasks.
  const bool stopping = m_stopRequested.exchange(false);
  runPostedTasks();
  if (stopping) {
    uv_stop(&m_handles->loop);
  }
}

}  // namespace dw::rt
