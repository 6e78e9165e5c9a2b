#include "dwkit/runtime/display_object.h"

#include "dwkit/runtime/display_object_container.h"
#include "dwkit/runtime/stage.h"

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

}  // namespace dw::rt
