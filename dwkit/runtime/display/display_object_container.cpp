#include "dwkit/runtime/display/display_object_container.h"

#include <algorithm>
#include <string>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::rt {

DisplayObjectContainer::~DisplayObjectContainer() {
  for (auto& child : m_children) {
    child->m_parent = nullptr;
  }
}

void DisplayObjectContainer::initContainer() {
  if (m_initialized) {
    throw InvalidOperationError("The display container is already initialized.");
  }
  m_initialized = true;
}

void DisplayObjectContainer::addChild(std::shared_ptr<DisplayObject> child) {
  if (!m_initialized) {
    throw InvalidOperationError("The display container is not initialized.");
  }
  if (!child) {
    throw InvalidArgumentError("Child is null.");
  }
  if (dynamic_cast<const Stage*>(child.get()) != nullptr) {
    throw InvalidArgumentError("The stage cannot be added as a child.");
  }
  if (const auto* asContainer = dynamic_cast<const DisplayObjectContainer*>(child.get());
      asContainer != nullptr && asContainer->contains(*this)) {
    throw InvalidArgumentError("A container cannot be added to itself or below itself.");
  }
  if (child->m_parent != nullptr) {
    child->m_parent->removeChild(*child);
  }
  child->m_parent = this;
  m_children.push_back(child);
  child->m_events.dispatchEvent(std::make_shared<EventBase>(ADDED));
}

std::shared_ptr<DisplayObject> DisplayObjectContainer::removeChild(const DisplayObject& child) {
  auto it = std::find_if(m_children.begin(), m_children.end(),
                         [&](const auto& held) { return held.get() == &child; });
  if (it == m_children.end()) {
    throw InvalidArgumentError("The object is not a child of this container.");
  }
  std::shared_ptr<DisplayObject> removed = std::move(*it);
  m_children.erase(it);
  removed->m_parent = nullptr;
  return removed;
}

const std::shared_ptr<DisplayObject>& DisplayObjectContainer::getChildAt(std::size_t index) const {
  if (index >= m_children.size()) {
    throw InvalidArgumentError("Child index " + std::to_string(index) + " is out of range.");
  }
  return m_children[index];
}

std::shared_ptr<DisplayObject> DisplayObjectContainer::getChildByName(std::string_view name) const {
  for (const auto& child : m_children) {
    if (child->name() == name) {
      return child;
    }
  }
  return nullptr;
}

bool DisplayObjectContainer::contains(const DisplayObject& object) const {
  for (const DisplayObject* at = &object; at != nullptr; at = at->parent()) {
    if (at == this) {
      return true;
    }
  }
  return false;
}

}  // namespace dw::rt
