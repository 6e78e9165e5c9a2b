#include "dwkit/runtime/display/stage.h"

#include <memory>

#include "dwkit/runtime/events/mouse_event.h"
#include "dwkit/runtime/images/loader_info.h"
#include "dwkit/runtime/platform/errors.h"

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
