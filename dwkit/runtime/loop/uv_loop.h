// The production event loop on libuv. The thread that calls `run()` becomes the loop thread;
// `post()` and `stop()` may be called from any thread (a uv_async_t wakes the loop, and the
// tasks wait in a mutex-guarded queue). Timers of the `Loop` interface share one libuv timer
// armed for the earliest deadline. `native()` gives the libuv loop so that other services (the
// HTTP client) can add their own handles to it.
//
// clang-format off
//   dw::rt::UvLoop loop;
//   loop.setTimeout(10, [&] { loop.stop(); });
//   loop.run();  // returns after stop()
// clang-format on
#pragma once

#include <atomic>
#include <memory>

#include "dwkit/runtime/loop/loop.h"

typedef struct uv_loop_s uv_loop_t;

namespace dw::rt {

class UvLoop : public Loop {
 public:
  // Creates a loop of its own (not libuv's default loop). `debug` as for Loop. Throws IoError
  // when libuv cannot set it up.
  explicit UvLoop(std::shared_ptr<DebugOutput> debug = nullptr);
  // Closes the loop; tasks still queued are dropped. Handles that other services added must be
  // closed before.
  ~UvLoop() override;

  void post(std::function<void()> task) override;
  std::int64_t nowMs() const override;

  // Runs the loop on the calling thread until `stop()`; returns at once after a stop that came
  // before the call. Called again from inside a callback it throws
  // InvalidOperationError.
  void run();

  // Makes `run()` return once the tasks already queued have run. Safe from any thread, and from
  // inside a task or callback.
  void stop();

  // The libuv loop; owned by this object.
  uv_loop_t* native();

 protected:
  std::int64_t monotonicMs() const override;
  void timersChanged() override;

 private:
  struct Handles;

  void drainTasks();

  std::unique_ptr<Handles> m_handles;
  std::atomic<bool> m_stopRequested{false};
  bool m_running = false;
};

}  // namespace dw::rt
