#include "dwkit/runtime/loop/uv_loop.h"

#include <uv.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

struct UvLoop::Handles {
  uv_loop_t loop{};
  uv_async_t wake{};
  uv_timer_t timer{};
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
  discardPending();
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
        self->runDueCallbacks(self->monotonicMs());
        self->timersChanged();
      },
      wait, 0);
}

void UvLoop::drainTasks() {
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
