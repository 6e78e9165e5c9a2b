#include "dwkit/runtime/display/stage.h"

#include <memory>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/mouse_event.h"

namespace dw::rt {

void Stage::click(DisplayObject& target) {
  if (!contains(target)) {
    throw InvalidArgumentError("The clicked object is not on this stage.");
  }
  target.dispatchThroughTree(std::make_shared<MouseEvent>(MouseEvent::CLICK));
}

}  // namespace dw::rt
