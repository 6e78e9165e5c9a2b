#include "dwkit/runtime/display/display_object.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/events/mouse_event.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::rt {

Stage* DisplayObject::stage() {
  DisplayObject* top = this;
  while (top->m_parent != nullptr) {
    top = top->m_parent;
  }
  return dynamic_cast<Stage*>(top);
}

const Stage* DisplayObject::stage() const {
  return const_cast<DisplayObject*>(this)->stage();
}

DisplayObject* DisplayObject::root() {
  DisplayObject* at = this;
  while (at->m_parent != nullptr && dynamic_cast<const Stage*>(at->m_parent) == nullptr) {
    at = at->m_parent;
  }
  return at;
}

std::string DisplayObject::qualifiedClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr) {
    std::free(readable);
    return {};
  }
  std::string name(readable);
  std::free(readable);
  return name;
}

bool DisplayObject::localExtent(Rectangle& out) const {
  bool any = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  auto join = [&](double l, double t, double r, double b) {
    if (!any) {
      left = l, top = t, right = r, bottom = b;
      any = true;
      return;
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, r);
    bottom = std::max(bottom, b);
  };
  if (m_contentWidth != 0 || m_contentHeight != 0) {
    join(std::min(0.0, m_contentWidth), std::min(0.0, m_contentHeight),
         std::max(0.0, m_contentWidth), std::max(0.0, m_contentHeight));
  }
  if (const auto* container = dynamic_cast<const DisplayObjectContainer*>(this)) {
    for (std::size_t i = 0; i < container->numChildren(); ++i) {
      const DisplayObject& child = *container->getChildAt(i);
      Rectangle r;
      if (child.localExtent(r)) {
        join(child.m_x + r.left(), child.m_y + r.top(), child.m_x + r.right(),
             child.m_y + r.bottom());
      }
    }
  }
  out = {left, top, right - left, bottom - top};
  return any;
}

Point DisplayObject::localToGlobal(Point point) const {
  for (const DisplayObject* at = this; at != nullptr; at = at->m_parent) {
    point.x += at->m_x;
    point.y += at->m_y;
  }
  return point;
}

Rectangle DisplayObject::getBounds(const DisplayObject* space) const {
  Rectangle local;
  localExtent(local);
  // Into stage coordinates along this object's chain, then out along the space's chain.
  Point origin = localToGlobal({});
  if (space != nullptr && space != this) {
    Point spaceOrigin = space->localToGlobal({});
    origin.x -= spaceOrigin.x;
    origin.y -= spaceOrigin.y;
  } else if (space == this) {
    origin = {};
  }
  return {origin.x + local.x, origin.y + local.y, local.width, local.height};
}

bool DisplayObject::dispatchThroughTree(const std::shared_ptr<MouseEvent>& event) {
  if (!event)
    return true;
  std::shared_ptr<MouseEvent> sent = event->target() || event->m_object
                                         ? std::static_pointer_cast<MouseEvent>(event->clone())
                                         : event;

  // The path from this object up to the top, each held alive by its parent's list (the top and
  // this object itself are the caller's).
  std::vector<std::shared_ptr<DisplayObject>> keep;
  std::vector<DisplayObject*> ancestors;
  for (DisplayObject* at = this; at->m_parent != nullptr; at = at->m_parent) {
    DisplayObjectContainer* parent = at->m_parent;
    for (std::size_t i = 0; i < parent->numChildren(); ++i) {
      if (parent->getChildAt(i).get() == at) {
        keep.push_back(parent->getChildAt(i));
        break;
      }
    }
    ancestors.push_back(parent);
  }

  sent->m_object = this;
  DisplayEventSender::setEventTarget(*sent, &m_events);
  auto visit = [&](DisplayObject* at, MouseEvent::Phase phase,
                   DisplayEventSender::ListenerPhase which) {
    sent->m_currentObject = at;
    sent->m_phase = phase;
    at->m_events.notifyListeners(sent, which);
    return !sent->m_stopped;
  };
  using Which = DisplayEventSender::ListenerPhase;
  bool go = true;
  for (auto it = ancestors.rbegin(); go && it != ancestors.rend(); ++it)
    go = visit(*it, MouseEvent::Phase::CAPTURING, Which::CAPTURE_ONLY);
  if (go) {
    go = visit(this, MouseEvent::Phase::AT_TARGET, Which::CAPTURE_ONLY) &&
         visit(this, MouseEvent::Phase::AT_TARGET, Which::NON_CAPTURE_ONLY);
  }
  if (sent->bubbles()) {
    for (auto it = ancestors.begin(); go && it != ancestors.end(); ++it)
      go = visit(*it, MouseEvent::Phase::BUBBLING, Which::NON_CAPTURE_ONLY);
  }
  sent->m_currentObject = nullptr;
  sent->m_phase = MouseEvent::Phase::NONE;
  return !sent->isDefaultPrevented();
}

}  // namespace dw::rt
