/*
 * Sends a click from the target through the display tree as one CLICK event, after checking that
 * the stage contains the target; otherwise it throws and nothing is dispatched.
 */
#include "dwkit/runtime/stage.h"

#include <memory>

#include "dwkit/runtime/errors.h"
#include "dwkit/runtime/loader_info.h"
#include "dwkit/runtime/mouse_event.h"

namespace dw::rt {

Stage::Stage() {
  setLoaderInfo(std::make_shared<LoaderInfo>());
}

void Stage::click(DisplayObject& target) {
  if (!contains(target)) {
    throw InvalidArgumentError("The clicked object is not on this stage.");
  }
  target.dispatchThroughTree(std::make_shared<MouseEvent>(MouseEvent::CLICK));
}

}  // namespace dw::rt
