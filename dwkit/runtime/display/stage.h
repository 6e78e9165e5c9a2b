// The root of the display tree: the runtime's top-level container. The host makes one stage
// before anything else of the interface and hands it to the app's document class, whose
// constructor uses it for start-up; the document object itself then hangs from the stage.
//
// clang-format off
//   auto stage = std::make_shared<dw::rt::Stage>();
//   auto doc = std::make_shared<dw::shell::GxPixel>(*stage);
//   stage->addChild(doc);
//   stage->setStageSize(800, 600);   // the host's drawing area
//   stage->click(*button);           // the host's pointer input reports a click
// clang-format on
#pragma once

#include "dwkit/runtime/display/display_object_container.h"

namespace dw::rt {

// A stage never has a parent and cannot be added as a child; `stage()` of a stage is itself.
class Stage final : public DisplayObjectContainer {
 public:
  Stage() = default;

  // The size of the drawing area in pixels; 0 by 0 until the host sets it.
  int stageWidth() const noexcept { return m_stageWidth; }
  int stageHeight() const noexcept { return m_stageHeight; }
  void setStageSize(int width, int height) noexcept {
    m_stageWidth = width;
    m_stageHeight = height;
  }

  // Delivers a click of the pointer input on `target`, which must hang below this stage (or be
  // it): a MouseEvent "click" goes through the tree (see `DisplayObject::dispatchThroughTree`)
  // before this returns. Throws InvalidArgumentError for an object of another tree; what a
  // listener throws leaves this call.
  void click(DisplayObject& target);

 private:
  int m_stageWidth = 0;
  int m_stageHeight = 0;
};

}  // namespace dw::rt
