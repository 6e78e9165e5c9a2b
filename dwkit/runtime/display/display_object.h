// The base of everything that can hang in the display tree: a named object with at most one
// parent container, a position in its parent's coordinates and, optionally, drawn content of its
// own. Every display object is an event sender, so nodes that do work of their own (the image
// loader) report it on themselves; notices that travel through the tree (clicks, "added") go
// through a separate sender, `displayEvents()`, which dispatches by phase. The tree is owned from
// the top: a container keeps its children alive through shared pointers, and a child only points
// back at its parent without owning it.
//
// clang-format off
//   auto stage = std::make_shared<dw::rt::Stage>();
//   auto layer = std::make_shared<dw::rt::DisplayObjectContainer>();
//   stage->addChild(layer);
//   layer->stage();  // the stage, found by walking up the parents
//   layer->displayEvents().addEventListener("click", listener, true);  // capture phase
// clang-format on
//
// Geometry is translation only (no scale or rotation): an object's bounds are its own content
// rectangle, which starts at its origin, joined with its children's bounds placed at their
// positions. An object with neither content nor children has empty bounds at its origin.
//
// Display notices ("added" when the object is put into a container, and pointer "click"s
// delivered by the stage, see MouseEvent) go through `displayEvents()`, the object's own sender,
// so that classes deriving from a display object may still be event senders of their own.
#pragma once

#include <memory>
#include <string>

#include "dwkit/runtime/events/event_sender.h"

namespace dw::rt {

class DisplayObjectContainer;
class MouseEvent;
class Stage;

// A point in some object's coordinates.
struct Point {
  double x = 0;
  double y = 0;
};

// An axis-aligned rectangle: top-left corner and size.
struct Rectangle {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  double left() const noexcept { return x; }
  double top() const noexcept { return y; }
  double right() const noexcept { return x + width; }
  double bottom() const noexcept { return y + height; }
};

// The sender of a display object's notices. Propagating dispatches call its listeners by phase.
class DisplayEventSender final : public EventSender {
 private:
  friend class DisplayObject;
  friend class DisplayObjectContainer;
  using EventSender::ListenerPhase;
  using EventSender::notifyListeners;
  using EventSender::setEventTarget;
};

class DisplayObject : public EventSender {
 public:
  DisplayObject() = default;
  DisplayObject(const DisplayObject&) = delete;
  DisplayObject& operator=(const DisplayObject&) = delete;
  ~DisplayObject() override = default;

  // The object's name; empty until set. Names need not be unique among siblings.
  const std::string& name() const { return m_name; }
  void setName(std::string name) { m_name = std::move(name); }

  // The container this object hangs from, or null when it hangs nowhere. Not owning: the parent
  // owns this object while it is its child, and clears this link when it lets the child go.
  DisplayObjectContainer* parent() const { return m_parent; }

  // The stage at the top of this object's chain of parents (the object itself when it is the
  // stage), or null when the chain does not end at a stage.
  Stage* stage();
  const Stage* stage() const;

  // The root of the tree that holds this object: the node just below the stage when the chain
  // of parents ends at a stage, otherwise the top of the chain (this object when it has no
  // parent). The root of a stage is the stage.
  DisplayObject* root();

  // The object's fully qualified class name as the program spells it ("dw::rt::Stage"), taken
  // from the object's dynamic type; the empty text when it cannot be worked out.
  std::string qualifiedClassName() const;

  // Whether the object is drawn; true until changed. Does not affect geometry.
  bool visible() const noexcept { return m_visible; }
  void setVisible(bool visible) noexcept { m_visible = visible; }

  // --- geometry -------------------------------------------------------------------------------

  // The position of the object's origin in its parent's coordinates; 0, 0 until set.
  double x() const noexcept { return m_x; }
  double y() const noexcept { return m_y; }
  void setX(double x) noexcept { m_x = x; }
  void setY(double y) noexcept { m_y = y; }

  // Sets the size of the object's own drawn content, a rectangle from its origin. 0 by 0 (the
  // default) means no content; one zero side still counts as content (a line).
  void setContentSize(double width, double height) noexcept {
    m_contentWidth = width;
    m_contentHeight = height;
  }

  // The size of the object's bounds (content and children).
  double width() const { return getBounds(this).width; }
  double height() const { return getBounds(this).height; }

  // The object's bounds (its content joined with its children's bounds) in the coordinates of
  // `space`; null or an object of another tree gives stage coordinates (the object's own chain
  // of positions up to its top). Empty bounds are a rectangle of size 0 at the object's origin.
  Rectangle getBounds(const DisplayObject* space) const;

  // `point`, given in this object's coordinates, in stage coordinates: the positions of this
  // object and of each of its ancestors are added.
  Point localToGlobal(Point point) const;

  // --- notices --------------------------------------------------------------------------------

  // The sender of this object's display notices: "added" (an EventBase, sent on the object just
  // after a container took it in) and "click" (a MouseEvent, see `Stage::click`). Listeners
  // registered with the capture flag hear clicks on this object and on everything below it
  // before the clicked object does; the others hear clicks on this object and, after it, those
  // that bubble up from below.
  DisplayEventSender& displayEvents() noexcept { return m_events; }

  // Sends `event` along this object's chain of parents: first to the capture listeners of each
  // ancestor from the top down, then to every listener of this object (capture ones first),
  // then, when the event bubbles, to the non-capture listeners of each ancestor from the bottom
  // up. The event's target is this object's sender; its `currentObject` and `phase` follow the
  // path. A listener may stop the rest with `stopPropagation`. Objects on the path are kept
  // alive until the dispatch ends, even when a listener takes them out of the tree. What a
  // listener throws leaves this call. Returns false when the default was prevented.
  bool dispatchThroughTree(const std::shared_ptr<MouseEvent>& event);

 private:
  friend class DisplayObjectContainer;

  // The bounds in this object's own coordinates; false when the object has nothing to bound.
  bool localExtent(Rectangle& out) const;

  std::string m_name;
  DisplayObjectContainer* m_parent = nullptr;
  bool m_visible = true;
  double m_x = 0;
  double m_y = 0;
  double m_contentWidth = 0;
  double m_contentHeight = 0;
  DisplayEventSender m_events;
};

}  // namespace dw::rt
