#include "dwkit/standins/gx_core.h"

#include "dwkit/standins/standin_observer.h"

namespace dw::standins {

std::string GxApplication::cStartupErrorString;
int GxDeviceExtensionWrapper::s_liveInstances = 0;
int GxBurrowHandler::s_liveInstances = 0;

void GxApplication::setupUIScaling(rt::Stage& stage) {
  internal::reportCall({.name = "GxApplication.setupUIScaling", .stage = &stage});
}

void GxApplication::showSplash(rt::Stage& stage) {
  internal::reportCall({.name = "GxApplication.showSplash", .stage = &stage});
}

void GxApplication::registerHandlers() {
  internal::reportCall({.name = "GxApplication.registerHandlers"});
}

void GxClasses::registerGxClasses() {
  internal::reportCall({.name = "GxClasses.registerGxClasses"});
}

void GxZVMResources::registerZVMResources(bool flag) {
  internal::reportCall({.name = "GxZVMResources.registerZVMResources", .flag = flag});
}

GxDeviceExtensionWrapper::GxDeviceExtensionWrapper() {
  internal::reportCall({.name = "GxDeviceExtensionWrapper.new"});
  ++s_liveInstances;
}

GxDeviceExtensionWrapper::~GxDeviceExtensionWrapper() {
  --s_liveInstances;
}

GxBurrowHandler::GxBurrowHandler() {
  internal::reportCall({.name = "GxBurrowHandler.new"});
  ++s_liveInstances;
}

GxBurrowHandler::~GxBurrowHandler() {
  --s_liveInstances;
}

}  // namespace dw::standins
