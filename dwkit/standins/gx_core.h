// Stand-ins for the image-editing core as the app's start-up meets it: the application object
// (`GxApplication`), its class registration (`GxClasses`), its movie-embedded resources
// (`GxZVMResources`) and the two objects start-up makes and drops at once, the device-extension
// wrapper and the GPU drawing handler. Every operation, constructions included, reports itself to
// the stand-in observer (see standin_observer.h) before it takes effect; the two made objects
// count their live instances so that a test can see nobody keeps them.
#pragma once

#include <string>

namespace dw::rt {
class Stage;
}

namespace dw::standins {

class GxApplication {
 public:
  // The stack-trace text of the failure that stopped the GPU drawing handler during start-up;
  // empty when there was none.
  static std::string cStartupErrorString;

  // Sets interface scaling for the screen of `stage`. Reports "GxApplication.setupUIScaling".
  static void setupUIScaling(rt::Stage& stage);
  // Shows the splash screen on `stage`. Reports "GxApplication.showSplash".
  static void showSplash(rt::Stage& stage);
  // Registers the app's handlers. Reports "GxApplication.registerHandlers".
  static void registerHandlers();
};

class GxClasses {
 public:
  // Registers the app's classes in KilnClasses. Reports "GxClasses.registerGxClasses".
  static void registerGxClasses();
};

class GxZVMResources {
 public:
  // Registers the resources embedded in the app's movie. Reports
  // "GxZVMResources.registerZVMResources" with `flag`.
  static void registerZVMResources(bool flag);
};

// The core's wrapper of the device's native image-processing extension. Constructing it reports
// "GxDeviceExtensionWrapper.new"; a failure there leaves no instance.
class GxDeviceExtensionWrapper {
 public:
  GxDeviceExtensionWrapper();
  GxDeviceExtensionWrapper(const GxDeviceExtensionWrapper&) = delete;
  GxDeviceExtensionWrapper& operator=(const GxDeviceExtensionWrapper&) = delete;
  ~GxDeviceExtensionWrapper();
  // How many instances are alive now.
  static int liveInstances() { return s_liveInstances; }

 private:
  static int s_liveInstances;
};

// The core's GPU drawing handler. Constructing it reports "GxBurrowHandler.new"; a failure there
// (a device without the needed GPU support) leaves no instance.
class GxBurrowHandler {
 public:
  GxBurrowHandler();
  GxBurrowHandler(const GxBurrowHandler&) = delete;
  GxBurrowHandler& operator=(const GxBurrowHandler&) = delete;
  ~GxBurrowHandler();
  // How many instances are alive now.
  static int liveInstances() { return s_liveInstances; }

 private:
  static int s_liveInstances;
};

}  // namespace dw::standins
