#include "dwkit/shell/gx_pixel.h"

#include <exception>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/standins/gx_core.h"
#include "dwkit/standins/kiln_classes.h"
#include "dwkit/standins/kiln_framework.h"

namespace dw::shell {

using standins::GxApplication;
using standins::GxBurrowHandler;
using standins::GxDeviceExtensionWrapper;
using standins::KilnClasses;

GxPixel::GxPixel(rt::Stage& stage) : DisplayObjectContainer(Deferred{}) {
  GxApplication::setupUIScaling(stage);
  GxApplication::showSplash(stage);
  GxApplication::registerHandlers();
  standins::GxClasses::registerGxClasses();
  KilnClasses::registerClass(DEVICE_EXTENSION_WRAPPER_ID,
                             KilnClasses::classOf<GxDeviceExtensionWrapper>());
  standins::GxZVMResources::registerZVMResources(false);
  {
    // Made only for the set-up its construction does; nothing keeps it.
    GxDeviceExtensionWrapper wrapper;
  }

  // A device without the GPU support must still start: the failure is kept for the core to show.
  try {
    KilnClasses::registerClass(BURROW_HANDLER_ID, KilnClasses::classOf<GxBurrowHandler>());
    GxBurrowHandler handler;
  } catch (...) {
    GxApplication::cStartupErrorString = rt::stackTraceText(std::current_exception());
  }

  initContainer();
  standins::KilnFramework::setUpdateAfterEvent(false);
  standins::KilnDriverEZO::start(stage, RESOURCE_ROOT);
}

}  // namespace dw::shell
