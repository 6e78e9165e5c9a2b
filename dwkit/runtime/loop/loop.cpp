#include "dwkit/runtime/loop/loop.h"

#include <algorithm>
#include <limits>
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
  std::unordered_map<CallbackId, Key> keyOf;
  std::uint64_t nextOrder = 1;
  CallbackId nextId = 1;

  void insert(std::int64_t deadline, Entry entry) {
    Key key{deadline, nextOrder++};
    keyOf[entry.id] = key;
    byDeadline.emplace(key, std::move(entry));
  }
};

// Work of the base implementation: each runs in one queued task on the loop thread.
struct Loop::QueuedWork {
  struct Item {
    std::function<void()> work;
    std::function<void()> done;
  };
  std::unordered_map<WorkId, Item> items;
  WorkId nextId = 1;
};

bool PostTarget::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_loop == nullptr) {
    return false;
  }
  m_loop->post(std::move(task));
  return true;
}

bool PostTarget::open() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_loop != nullptr;
}

Loop::Loop(std::shared_ptr<DebugOutput> debug)
    : m_debug(debug ? std::move(debug) : std::make_shared<StderrDebugOutput>()),
      m_timers(std::make_unique<TimerQueue>()),
      m_postTarget(std::make_shared<PostTarget>()),
      m_work(std::make_unique<QueuedWork>()) {
  m_postTarget->m_loop = this;
}

Loop::~Loop() {
  closePostTarget();
}

void Loop::closePostTarget() noexcept {
  std::lock_guard<std::mutex> lock(m_postTarget->m_mutex);
  m_postTarget->m_loop = nullptr;
}

namespace {

// `now + delay` kept inside the clock's range: a deadline past its end stays at the end, which
// means never, instead of wrapping to the past.
std::int64_t saturatedDeadline(std::int64_t now, std::int64_t delay) {
  if (delay > 0 && now > std::numeric_limits<std::int64_t>::max() - delay) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return now + delay;
}

}  // namespace

WorkId Loop::queueWork(std::function<void()> work, std::function<void()> done) {
  if (!work || !done) {
    throw InvalidArgumentError("Loop work is empty.");
  }
  WorkId id = m_work->nextId++;
  m_work->items.emplace(id, QueuedWork::Item{std::move(work), std::move(done)});
  post(m_life.bind([this, id] {
    auto found = m_work->items.find(id);
    if (found == m_work->items.end()) {
      return;  // cancelled
    }
    QueuedWork::Item item = std::move(found->second);
    m_work->items.erase(found);
    runGuarded(item.work);
    runGuarded(item.done);
  }));
  return id;
}

void Loop::cancelWork(WorkId id) {
  auto found = m_work->items.find(id);
  if (found == m_work->items.end()) {
    return;
  }
  QueuedWork::Item item = std::move(found->second);
  m_work->items.erase(found);
  // `item` dies here, on the loop thread.
}

std::size_t Loop::workInFlight() const {
  return m_work->items.size();
}

CallbackId Loop::setTimeout(std::int64_t delayMs, std::function<void()> callback) {
  return schedule(std::max<std::int64_t>(delayMs, 0), 0, std::move(callback));
}

CallbackId Loop::setInterval(std::int64_t periodMs, std::function<void()> callback) {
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
  m_timers->insert(saturatedDeadline(monotonicMs(), delayMs), std::move(entry));
  timersChanged();
  return id;
}

bool Loop::cancel(CallbackId id) {
  auto found = m_timers->keyOf.find(id);
  if (found == m_timers->keyOf.end()) {
    return false;
  }
  m_timers->byDeadline.erase(found->second);
  m_timers->keyOf.erase(found);
  timersChanged();
  return true;
}

std::size_t Loop::pendingCallbackCount() const {
  return m_timers->keyOf.size();
}

std::int64_t Loop::nextDeadline() const {
  // A deadline at the end of the clock's range is one that never comes.
  if (m_timers->byDeadline.empty() ||
      m_timers->byDeadline.begin()->first.first == std::numeric_limits<std::int64_t>::max()) {
    return -1;
  }
  return m_timers->byDeadline.begin()->first.first;
}

void Loop::runDueCallbacks(std::int64_t nowMonotonic) {
  const std::uint64_t passLimit = m_timers->nextOrder;
  bool ranAny = false;
  while (!m_timers->byDeadline.empty()) {
    auto first = m_timers->byDeadline.begin();
    if (first->first.first > nowMonotonic || first->first.second >= passLimit ||
        first->first.first == std::numeric_limits<std::int64_t>::max()) {
      break;
    }
    TimerQueue::Entry entry = std::move(first->second);
    m_timers->byDeadline.erase(first);
    m_timers->keyOf.erase(entry.id);
    std::shared_ptr<std::function<void()>> callback = entry.callback;
    if (entry.periodMs > 0) {
      // Rescheduled before the call, so the callback can cancel or restart itself.
      m_timers->insert(saturatedDeadline(nowMonotonic, entry.periodMs), std::move(entry));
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
    batch.swap(m_tasks);
  }
  for (auto& task : batch) {
    runGuarded(task);
    task = nullptr;  // captures die on the loop thread, in order
  }
  return !batch.empty();
}

std::size_t Loop::queuedTaskCount() const {
  std::lock_guard<std::mutex> lock(m_tasksMutex);
  return m_tasks.size();
}

void Loop::discardPending() noexcept {
  for (;;) {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(m_tasksMutex);
      tasks.swap(m_tasks);
    }
    std::map<TimerQueue::Key, TimerQueue::Entry> timers;
    timers.swap(m_timers->byDeadline);
    m_timers->keyOf.clear();
    std::unordered_map<WorkId, QueuedWork::Item> work;
    work.swap(m_work->items);
    if (tasks.empty() && timers.empty() && work.empty()) {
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
