#include "dwkit/runtime/loop/timer.h"

#include <algorithm>

namespace dw::rt {

struct Timer::State {
  Loop* loop = nullptr;
  LifeToken loopLife;
  std::int64_t delayMs = 1;
  std::function<void()> onTick;
  CallbackId id = 0;
  int count = 0;
};

Timer::Timer(Loop& loop, std::int64_t delayMs, std::function<void()> onTick)
    : m_state(std::make_unique<State>()) {
  m_state->loop = &loop;
  m_state->loopLife = loop.lifeToken();
  m_state->delayMs = std::max<std::int64_t>(delayMs, 1);
  m_state->onTick = std::move(onTick);
}

Timer::~Timer() {
  stop();
}

void Timer::start() {
  if (m_state->id != 0 || !m_state->loopLife.alive()) {
    return;
  }
  m_state->id = m_state->loop->setInterval(m_state->delayMs, m_life.bind([this] {
    ++m_state->count;
    if (m_state->onTick) {
      // A copy: the tick may destroy the timer, and with it this function.
      std::function<void()> tick = m_state->onTick;
      tick();
    }
  }));
}

void Timer::stop() {
  if (m_state->id == 0) {
    return;
  }
  CallbackId id = m_state->id;
  m_state->id = 0;
  if (m_state->loopLife.alive()) {
    m_state->loop->cancel(id);
  }
}

void Timer::reset() {
  stop();
  m_state->count = 0;
}

bool Timer::running() const {
  return m_state->id != 0;
}

std::int64_t Timer::delay() const {
  return m_state->delayMs;
}

int Timer::currentCount() const {
  return m_state->count;
}

}  // namespace dw::rt
