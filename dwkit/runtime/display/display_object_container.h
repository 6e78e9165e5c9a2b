// A display object that holds an ordered list of child display objects, the first child at the
// bottom. A container owns its children (shared pointers) and is each child's parent.
//
// A container must be initialised before children can be added. One made with the public
// constructor is initialised at once. A class that has its own start-up work to do before it
// acts as a container (the app's document class) uses the protected deferred constructor and
// calls `initContainer()` at the point of its start-up where that belongs.
//
// clang-format off
//   auto box = std::make_shared<dw::rt::DisplayObjectContainer>();
//   box->addChild(child);            // child->parent() == box.get()
//   box->getChildByName("button");
//   box->removeChild(*child);        // returns the child, now without parent
// clang-format on
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "dwkit/runtime/display/display_object.h"

namespace dw::rt {

class DisplayObjectContainer : public DisplayObject {
 public:
  // The display notice a child gets when a container takes it in.
  static constexpr const char* ADDED = "added";

  // An initialised, empty container.
  DisplayObjectContainer() : m_initialized(true) {}
  // Lets go of every child (their parent links are cleared; children held elsewhere live on).
  ~DisplayObjectContainer() override;

  // Whether the container's initialisation has run.
  bool isContainerInitialized() const { return m_initialized; }

  // Adds `child` on top of the others and becomes its parent. A child that hangs elsewhere (or
  // already here) is first taken from its parent, so it ends up on top of this container.
  // Throws InvalidOperationError when this container is not yet initialised, and
  // InvalidArgumentError for a null child, a stage, this container itself or one of its
  // ancestors (which would make a loop). Once the child hangs here, sends it the display notice
  // "added" (`ADDED`), so its listeners run before this returns; what they throw leaves this
  // call with the child added.
  void addChild(std::shared_ptr<DisplayObject> child);

  // Takes `child` out of this container, clears its parent link and hands it back to the caller.
  // Throws InvalidArgumentError when `child` is not a child of this container.
  std::shared_ptr<DisplayObject> removeChild(const DisplayObject& child);

  std::size_t numChildren() const { return m_children.size(); }

  // The child at `index` (0 is the bottom one). Throws InvalidArgumentError when out of range.
  const std::shared_ptr<DisplayObject>& getChildAt(std::size_t index) const;

  // The bottom-most direct child with this name, or null.
  std::shared_ptr<DisplayObject> getChildByName(std::string_view name) const;

  // Whether `object` is this container or hangs anywhere below it.
  bool contains(const DisplayObject& object) const;

 protected:
  struct Deferred {};
  // A container whose initialisation waits for `initContainer()`.
  explicit DisplayObjectContainer(Deferred) {}

  // Runs the container's initialisation; after it children can be added. Throws
  // InvalidOperationError when it has already run.
  void initContainer();

 private:
  bool m_initialized = false;
  std::vector<std::shared_ptr<DisplayObject>> m_children;
};

}  // namespace dw::rt
