// The base of everything that can hang in the display tree: a named object with at most one
// parent container. Every display object is an event sender, so nodes that do work of their own
// (the image loader) report it on themselves. The tree is owned from the top: a container keeps its
// children alive through shared pointers, and a child only points back at its parent without owning
// it.
//
//   auto stage = std::make_shared<dw::rt::Stage>();
//   auto layer = std::make_shared<dw::rt::DisplayObjectContainer>();
//   stage->addChild(layer);
//   layer->stage();  // the stage, found by walking up the parents
#pragma once

#include <string>

#include "dwkit/runtime/event_sender.h"

namespace dw::rt {

class DisplayObjectContainer;
class Stage;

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

 private:
  friend class DisplayObjectContainer;

  std::string m_name;
  DisplayObjectContainer* m_parent = nullptr;
};

}  // namespace dw::rt
