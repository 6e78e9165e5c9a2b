/*
 * Holds an event loop's timers and posted tasks and runs them on request. runDueCallbacks works
 * through the timers that are due and runPostedTasks through one batch of tasks; both call through
 * runGuarded, so an exception ends one callback and not the loop. The task queue is guarded by a
 * mutex, but the timers are not, so they must stay on one thread.
 */
#include "dwkit/runtime/loop/loop.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

// Pending callbacks keyed by (deadline, start order): the first entry is always the next due,
// and equal deadlines keep first-in first-out order.
struct Loop::TimerQueue {
  using Key = std::pair<std::int64_t, std::uint64_t>;
  struct Entry {
    CallbackId id = 0;
    std::int64_t periodMs = 0;  // 0 for one-shot callbacks
    // Shared so that a call under way keeps its callable alive when it cancels itself.
    std::shared_ptr<std::function<void()>> callback;
  };

  std::map<Key, Entry> byDeadline;
  // Finds the key for an id, so cancel need not search. Both maps must hold the same entries.
  std::unordered_map<CallbackId, Key> keyOf;
  std::uint64_t nextOrder = 1;
  CallbackId nextId = 1;

  void insert(std::int64_t deadline, Entry entry) {
    Key key{deadline, nextOrder++};
    keyOf[entry.id] = key;
    byDeadline.emplace(key, std::move(entry));
  }
};

Loop::Loop(std::shared_ptr<DebugOutput> debug)
    : m_debug(debug ? std::move(debug) : std::make_shared<StderrDebugOutput>()),
      m_timers(std::make_unique<TimerQueue>()),
      m_life(std::make_shared<const int>(0)) {}

// Defined here, where TimerQueue is a complete type and can be deleted.
Loop::~Loop() = default;

CallbackId Loop::setTimeout(std::int64_t delayMs, std::function<void()> callback) {
  return schedule(std::max<std::int64_t>(delayMs, 0), 0, std::move(callback));
}

CallbackId Loop::setInterval(std::int64_t periodMs, std::function<void()> callback) {
  // At least 1, because a period of 0 marks a one-shot callback.
  std::int64_t period = std::max<std::int64_t>(periodMs, 1);
  return schedule(period, period, std::move(callback));
}

CallbackId Loop::schedule(std::int64_t delayMs, std::int64_t periodMs,
                          std::function<void()> callback) {
  if (!callback) {
    throw InvalidArgumentError("Loop callback is empty.");
  }
  TimerQueue::Entry entry;
  entry.id = m_timers->nextId++;
  entry.periodMs = periodMs;
  entry.callback = std::make_shared<std::function<void()>>(std::move(callback));
  CallbackId id = entry.id;
  m_timers->insert(monotonicMs() + delayMs, std::move(entry));
  timersChanged();
  return id;
}

bool Loop::cancel(CallbackId id) {
  auto found = m_timers->keyOf.find(id);
  if (found == m_timers->keyOf.end()) {
    return false;
  }
  // Erased first, since the key is read from the entry that the next line removes.
  m_timers->byDeadline.erase(found->second);
  m_timers->keyOf.erase(found);
  timersChanged();
  return true;
}

std::size_t Loop::pendingCallbackCount() const {
  return m_timers->keyOf.size();
}

std::int64_t Loop::nextDeadline() const {
  if (m_timers->byDeadline.empty()) {
    return -1;
  }
  return m_timers->byDeadline.begin()->first.first;
}

void Loop::runDueCallbacks(std::int64_t nowMonotonic) {
  // Timers started during this pass get an order at or above this limit and wait for the next
  // pass, so a callback that keeps starting zero-delay timers cannot hold the loop here.
  const std::uint64_t passLimit = m_timers->nextOrder;
  bool ranAny = false;
  while (!m_timers->byDeadline.empty()) {
    auto first = m_timers->byDeadline.begin();
    if (first->first.first > nowMonotonic || first->first.second >= passLimit) {
      break;
    }
    TimerQueue::Entry entry = std::move(first->second);
    m_timers->byDeadline.erase(first);
    m_timers->keyOf.erase(entry.id);
    std::shared_ptr<std::function<void()>> callback = entry.callback;
    // Counted from now and not from the old deadline, so missed ticks are not made up: a 100 ms
    // interval due at 700 but run at 1000 is next due at 1100.
    if (entry.periodMs > 0) {
      // Rescheduled before the call, so the callback can cancel or restart itself.
      m_timers->insert(nowMonotonic + entry.periodMs, std::move(entry));
    }
    ranAny = true;
    runGuarded(*callback);
  }
  if (ranAny) {
    timersChanged();
  }
}

void Loop::enqueueTask(std::function<void()> task) {
  if (!task) {
    throw InvalidArgumentError("Loop task is empty.");
  }
  std::lock_guard<std::mutex> lock(m_tasksMutex);
  m_tasks.push_back(std::move(task));
}

bool Loop::runPostedTasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(m_tasksMutex);
    // Tasks run from the swapped-out batch without the lock, so they may post more; those wait for
    // the next call.
    batch.swap(m_tasks);
  }
  for (auto& task : batch) {
    runGuarded(task);
    task = nullptr;  // captures die on the loop thread, in order
  }
  // Finished tasks leave empty slots behind, so the batch still tells whether anything ran.
  return !batch.empty();
}

std::size_t Loop::queuedTaskCount() const {
  std::lock_guard<std::mutex> lock(m_tasksMutex);
  return m_tasks.size();
}

void Loop::discardPending() noexcept {
  // Repeats until a round finds both queues empty. The contents are swapped out first, so
  // destructors run without the lock and can post again.
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(m_tasksMutex);
      tasks.swap(m_tasks);
    }
    std::map<TimerQueue::Key, TimerQueue::Entry> timers;
    timers.swap(m_timers->byDeadline);
    m_timers->keyOf.clear();
    if (tasks.empty() && timers.empty()) {
      return;
    }
    // Captures die here, and may queue more.
  }
}

void Loop::runGuarded(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    try {
      m_debug->write(stackTraceText(std::current_exception()));
    } catch (...) {
      // A failing debug sink must not take the loop down.
    }
  }
}

}  // namespace dw::rt
