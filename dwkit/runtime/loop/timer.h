// A repeating timer owned by its user: it calls its tick function every `delay` ms while
// running, the first tick one period after `start()`. Destroying the timer stops it; no tick
// comes after its death. Stopping, restarting or resetting it from inside its own tick is safe.
//
// clang-format off
//   m_pollTimer = std::make_unique<Timer>(Runtime::current().loop(), 60000, [weak] { ... });
//   m_pollTimer->start();
// clang-format on
//
// Ticks run on the loop thread; so must every member call. The timer may outlive its loop (a
// singleton kept across test runtimes): it then does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/loop.h"

namespace dw::rt {

class Timer {
 public:
  // A stopped timer on `loop` with a period of `delayMs` (below 1 ms counts as 1 ms) calling
  // `onTick` on every tick. The tick function must not capture a raw pointer to an object that
  // can die before the timer.
  Timer(Loop& loop, std::int64_t delayMs, std::function<void()> onTick);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Starts the timer; the first tick comes one period from now. Does nothing while running.
  void start();
  // Stops the timer; nothing while stopped. The tick count stays.
  void stop();
  // Stops the timer and sets the tick count to 0.
  void reset();

  bool running() const;
  std::int64_t delay() const;
  // Ticks since construction or the last reset.
  int currentCount() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
  LifeGuard m_life;  // last: no tick reaches a dying timer
};

}  // namespace dw::rt
