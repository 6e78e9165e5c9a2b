// The runtime's one way to say "do not call me after I am gone".
//
// An object whose callbacks (loop tasks, timer ticks, HTTP handlers, listeners on other objects)
// may run after it has died holds a `LifeGuard` as a member. Every such callback is wrapped with
// `bind`, or checks a `LifeToken` taken from the guard before it touches the object. When the
// guard dies (with its owner) or is `renew`ed (the owner detaches from everything it started),
// every wrapped callback turns into a no-op.
//
// clang-format off
//   class Poller {
//     rt::LifeGuard m_life;                       // last member: dies first
//     void start() {
//       m_timer = loop.setInterval(1000, m_life.bind([this] { tick(); }));
//     }
//   };
// clang-format on
//
// Code that may destroy its own object while it runs (a listener that replaces the object
// calling it) takes a token first and checks it after each outside call:
//
// clang-format off
//   rt::LifeToken life = m_life.token();
//   dispatchEvent(event);                         // a listener may destroy *this
//   if (!life.alive()) return;
// clang-format on
//
// An object that must not die inside a call on its own stack (a notifier replaced by a listener
// of its own notice) is handed to `releaseLater`, which destroys it on a later loop turn.
//
// Loop thread only: a token says whether its guard lives, not whether that stays true on
// another thread.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace dw::rt {

class Loop;

// A weak reference to a `LifeGuard`: alive until the guard dies or is renewed. Default-made
// tokens are never alive. Cheap to copy.
class LifeToken {
 public:
  LifeToken() noexcept = default;

  bool alive() const noexcept { return !m_life.expired(); }
  explicit operator bool() const noexcept { return alive(); }

 private:
  friend class LifeGuard;
  explicit LifeToken(std::weak_ptr<const void> life) noexcept : m_life(std::move(life)) {}

  std::weak_ptr<const void> m_life;
};

class LifeGuard {
 public:
  LifeGuard() : m_life(std::make_shared<const char>(0)) {}
  // Expires every token and bound callback.
  ~LifeGuard() = default;
  // A guard belongs to one object: it is neither copied nor moved with it.
  LifeGuard(const LifeGuard&) = delete;
  LifeGuard& operator=(const LifeGuard&) = delete;

  // A token that stays alive while this guard lives and is not renewed.
  LifeToken token() const noexcept { return LifeToken(m_life); }

  // Expires every token and bound callback handed out so far, and starts a new life: callbacks
  // bound from now on run again. The owner calls it when it detaches from everything it started.
  void renew() { m_life = std::make_shared<const char>(0); }

  // `body` wrapped so that it does nothing once this guard is dead or renewed. A body that
  // returns a value gives a value-initialised result then. The body may capture the owner's
  // `this`: it never runs after the owner is gone.
  template <class F>
  auto bind(F body) const {
    return [life = token(), body = std::move(body)](auto&&... args) mutable {
      using Result = decltype(body(std::forward<decltype(args)>(args)...));
      if (!life.alive()) {
        if constexpr (std::is_void_v<Result>) {
          return;
        } else {
          return Result{};
        }
      }
      return body(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<const void> m_life;
};

// Destroys `object` on a later turn of `loop` (or of the installed runtime's loop), never inside
// the caller's stack. The object is destroyed at once when no loop is there to post to, and
// when the loop is destroyed before that turn comes (its queued tasks are dropped). Safe to call
// with null (nothing happens).
void releaseLaterOn(Loop& loop, std::shared_ptr<void> object);
void releaseLater(std::shared_ptr<void> object);

template <class T, class D>
void releaseLater(std::unique_ptr<T, D> object) {
  releaseLater(std::shared_ptr<void>(std::move(object)));
}

}  // namespace dw::rt
