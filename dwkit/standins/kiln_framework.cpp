#include "dwkit/standins/kiln_framework.h"

#include "dwkit/standins/standin_observer.h"

namespace dw::standins {

bool KilnFramework::s_updateAfterEvent = true;

void KilnFramework::setUpdateAfterEvent(bool value) {
  internal::reportCall({.name = "KilnFramework.setUpdateAfterEvent", .flag = value});
  s_updateAfterEvent = value;
}

void KilnDriverEZO::start(rt::Stage& stage, const std::string& resourceRoot) {
  internal::reportCall({.name = "KilnDriverEZO.start", .stage = &stage, .text = resourceRoot});
}

}  // namespace dw::standins
