// The base of every event: a type text, the bubbles and cancelable flags, and the sender that
// dispatched it (its target). Event classes derive from it, override `clone` so a copy keeps all
// their fields, and override `toString` to print "[ClassName type=... field=...]".
//
// clang-format off
//   auto event = std::make_shared<EventBase>("complete");
//   sender.dispatchEvent(event);   // sets event->target() to &sender
// clang-format on
//
// Events are shared through `EventPtr`; a listener may keep one past its dispatch.
#pragma once

#include <memory>
#include <string>

namespace dw::rt {

class EventSender;

class EventBase {
 public:
  // `type` names the event ("complete", "status", ...). The system's own events neither bubble
  // nor are cancelable.
  explicit EventBase(std::string type, bool bubbles = false, bool cancelable = false);
  virtual ~EventBase() = default;

  EventBase& operator=(const EventBase&) = delete;

  const std::string& type() const noexcept { return m_type; }
  bool bubbles() const noexcept { return m_bubbles; }
  bool cancelable() const noexcept { return m_cancelable; }

  // The sender that dispatched this event, or null before its first dispatch. Non-owning: it is
  // valid while that sender lives.
  EventSender* target() const noexcept { return m_target; }

  // Marks the default action as prevented; does nothing on an event that is not cancelable.
  void preventDefault() noexcept {
    if (m_cancelable)
      m_defaultPrevented = true;
  }
  bool isDefaultPrevented() const noexcept { return m_defaultPrevented; }

  // A new event of the same class with the same type, flags and fields, without a target and
  // with its default not prevented. Every event class overrides it.
  virtual std::shared_ptr<EventBase> clone() const;

  // The printed form: [EventBase type=... bubbles=... cancelable=...]. Every event class
  // overrides it with its own class name and fields.
  virtual std::string toString() const;

 private:
  friend class EventSender;

  std::string m_type;
  bool m_bubbles;
  bool m_cancelable;
  bool m_defaultPrevented = false;
  EventSender* m_target = nullptr;
};

using EventPtr = std::shared_ptr<EventBase>;

}  // namespace dw::rt
