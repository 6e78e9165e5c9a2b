// The root of the display tree: the runtime's top-level container. The host makes one stage
// before anything else of the interface and hands it to the app's document class, whose
// constructor uses it for start-up; the document object itself then hangs from the stage.
//
//   auto stage = std::make_shared<dw::rt::Stage>();
//   auto doc = std::make_shared<dw::shell::GxPixel>(*stage);
//   stage->addChild(doc);
#pragma once

#include "dwkit/runtime/display_object_container.h"

namespace dw::rt {

// A stage never has a parent and cannot be added as a child; `stage()` of a stage is itself.
class Stage final : public DisplayObjectContainer {
 public:
  Stage() = default;
};

}  // namespace dw::rt
