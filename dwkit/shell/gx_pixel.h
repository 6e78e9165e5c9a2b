// The app's document class. The host makes exactly one at launch, after it has made the stage,
// and hangs it from the stage as the root of the app's display tree:
//
// clang-format off
//   auto stage = std::make_shared<dw::rt::Stage>();
//   auto doc = std::make_shared<dw::shell::GxPixel>(*stage);
//   stage->addChild(doc);
// clang-format on
//
// Its constructor is the app's whole start-up. It prepares the editing core and the interface
// framework in a fixed order and hands the app to the framework driver with the stage and the
// resource root "resource/":
//   1-2  interface scaling, then the splash screen, both on the stage;
//   3-4  the app's handlers, then its classes;
//   5    the device-extension wrapper's id in the framework's class registry;
//   6    the resources embedded in the app's movie;
//   7    one device-extension wrapper, made and dropped;
//   8    the GPU drawing handler's id, then one handler, made and dropped, both under a guard: any
//        error there is stored as its stack-trace text in GxApplication::cStartupErrorString and
//        start-up goes on (an id registered before the failure stays registered);
//   9    the document object's own initialisation as a display container: it is made with its
//        container initialisation deferred, so it takes no children before this point;
//   10   the framework's forced screen update after input events switched off;
//   11   the framework driver started on the same stage with "resource/".
// Any failure outside step 8 leaves the constructor unchanged; the driver is then not started.
#pragma once

#include "dwkit/runtime/display/display_object_container.h"
#include "dwkit/runtime/display/stage.h"

namespace dw::shell {

class GxPixel final : public rt::DisplayObjectContainer {
 public:
  // The resource root handed to the framework driver, with its trailing slash.
  static constexpr const char* RESOURCE_ROOT = "resource/";
  // Class-registry ids that start-up registers itself.
  static constexpr const char* DEVICE_EXTENSION_WRAPPER_ID = "gxdeviceextensionwrapper";
  static constexpr const char* BURROW_HANDLER_ID = "gxburrowhandler";

  // Runs the start-up sequence above on `stage`. The stage must outlive the app; neither it nor
  // the objects made during start-up are kept by the document object. The calls into the core
  // and the framework run inside this constructor, before it returns.
  explicit GxPixel(rt::Stage& stage);
};

}  // namespace dw::shell
