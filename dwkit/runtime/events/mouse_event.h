// A pointer notice of the display tree: "click" when the user taps or clicks a display object.
// The host's pointer input hands the clicked object to `Stage::click`, which sends the event
// through the tree (`DisplayObject::dispatchThroughTree`): capture phase from the top down,
// the clicked object, then the bubbling phase back up.
//
// clang-format off
//   root->displayEvents().addEventListener("click", listener, /*useCapture=*/true);
//   stage->click(*button);   // listener sees event->object() == button.get() first
// clang-format on
#pragma once

#include <memory>
#include <string>

#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {

class DisplayObject;

class MouseEvent final : public EventBase {
 public:
  static constexpr const char* CLICK = "click";

  // Where a propagating dispatch is on its path.
  enum class Phase { NONE = 0, CAPTURING = 1, AT_TARGET = 2, BUBBLING = 3 };

  // A pointer event of `type`; clicks bubble and are not cancelable.
  explicit MouseEvent(std::string type, bool bubbles = true, bool cancelable = false)
      : EventBase(std::move(type), bubbles, cancelable) {}

  // The display object the event is about (the clicked one), or null before dispatch. Not
  // owning: valid during the dispatch, and afterwards while that object lives.
  DisplayObject* object() const noexcept { return m_object; }
  // The display object whose listeners are being called, or null outside a dispatch.
  DisplayObject* currentObject() const noexcept { return m_currentObject; }
  Phase phase() const noexcept { return m_phase; }

  // Stops the dispatch after the listeners of the current object.
  void stopPropagation() noexcept { m_stopped = true; }
  bool propagationStopped() const noexcept { return m_stopped; }

  std::shared_ptr<EventBase> clone() const override;
  // [MouseEvent type=... bubbles=... cancelable=... object=<name>]
  std::string toString() const override;

 private:
  friend class DisplayObject;

  DisplayObject* m_object = nullptr;
  DisplayObject* m_currentObject = nullptr;
  Phase m_phase = Phase::NONE;
  bool m_stopped = false;
};

}  // namespace dw::rt
