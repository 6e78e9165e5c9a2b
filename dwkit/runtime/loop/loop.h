// The event loop: the one thread on which the whole system runs. A `Loop` runs posted tasks in
// order, one-shot and repeating callbacks by id, and gives the wall clock. Two implementations
// share this interface: `UvLoop` (production, on libuv) and `testing::VirtualLoop` (virtual time
// for tests).
//
// clang-format off
//   loop.post([] { ... });                                  // from any thread
//   CallbackId id = loop.setInterval(1000, [] { ... });     // first call 1000 ms from now
//   loop.cancel(id);
// clang-format on
//
// Contract of every asynchronous service built on it: nothing is ever called back inside the
// call that started it; results come as queued tasks on the loop thread. Accordingly none of the
// members below calls back before it returns.
//
// Timers are ordered by deadline, then by the order in which they were started. A repeating
// callback is rescheduled one period after its tick began, before it is called, so it may cancel
// itself or start new callbacks from inside. An exception that escapes a task or callback is
// caught, its stack-trace text is written to the loop's debug output, and the loop goes on.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "dwkit/runtime/platform/debug_output.h"

namespace dw::rt {

// Identifies a one-shot or repeating callback; 0 is never a valid id.
using CallbackId = std::uint64_t;

class Loop {
 public:
  // `debug` receives the stack-trace texts of escaped exceptions; null means stderr.
  explicit Loop(std::shared_ptr<DebugOutput> debug = nullptr);
  virtual ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Queues `task` to run on the loop thread after the tasks queued before it. Safe from any
  // thread. A task still queued when the loop is destroyed is dropped without running.
  virtual void post(std::function<void()> task) = 0;

  // Milliseconds since 1970-01-01 UTC.
  virtual std::int64_t nowMs() const = 0;

  // Calls `callback` once, `delayMs` from now (a negative delay counts as 0; even a delay of 0
  // calls back only on a later loop turn). Loop thread only.
  CallbackId setTimeout(std::int64_t delayMs, std::function<void()> callback);

  // Calls `callback` every `periodMs` until cancelled, the first call one period from now.
  // Periods below 1 ms count as 1 ms. Loop thread only.
  CallbackId setInterval(std::int64_t periodMs, std::function<void()> callback);

  // Cancels a pending one-shot or repeating callback; true when one was pending. Safe inside that
  // callback itself (a repeating one then gets no further call). Loop thread only.
  bool cancel(CallbackId id);

  // Number of pending one-shot and repeating callbacks.
  std::size_t pendingCallbackCount() const;

  // The sink that receives escaped exceptions.
  DebugOutput& debug() const { return *m_debug; }

  // A token that expires when this loop is destroyed; objects that may outlive the loop (timers
  // held by singletons) check it before touching the loop.
  std::weak_ptr<const void> lifeToken() const { return m_life; }

 protected:
  // Monotonic milliseconds that timer deadlines are measured in.
  virtual std::int64_t monotonicMs() const = 0;

  // Called after the set of pending callbacks changed, so that the implementation can re-arm its
  // wake-up for the earliest deadline.
  virtual void timersChanged() {}

  // Earliest pending deadline in monotonic ms, or -1 when none is pending.
  std::int64_t nextDeadline() const;

  // Runs, in order, every callback whose deadline is at or before `nowMonotonic`, as pending when
  // the pass began; callbacks started during the pass wait for a later one.
  void runDueCallbacks(std::int64_t nowMonotonic);

  // Appends `task` to the queue of posted tasks (thread-safe); refuses an empty task with
  // InvalidArgumentError.
  void enqueueTask(std::function<void()> task);

  // Runs the tasks queued when the call began, in order; those they queue wait for the next
  // call. True when at least one ran.
  bool runPostedTasks();

  // Number of posted tasks not yet run.
  std::size_t queuedTaskCount() const;

  // Drops every queued task and pending callback without running them, including any that
  // their destruction queues. Implementations call it first in their destructors, while posting
  // still works.
  void discardPending() noexcept;

  // Runs `fn`, catching and reporting any exception.
  void runGuarded(const std::function<void()>& fn) noexcept;

 private:
  struct TimerQueue;

  CallbackId schedule(std::int64_t delayMs, std::int64_t periodMs, std::function<void()> callback);

  std::shared_ptr<DebugOutput> m_debug;
  std::unique_ptr<TimerQueue> m_timers;
  std::shared_ptr<const int> m_life;
  mutable std::mutex m_tasksMutex;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace dw::rt
