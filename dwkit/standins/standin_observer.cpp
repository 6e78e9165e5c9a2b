#include "dwkit/standins/standin_observer.h"

#include "dwkit/standins/gx_core.h"
#include "dwkit/standins/kiln_classes.h"
#include "dwkit/standins/kiln_framework.h"

namespace dw::standins {
namespace {
StandinObserver* s_observer = nullptr;
}  // namespace

void setStandinObserver(StandinObserver* observer) {
  s_observer = observer;
}

void resetStandinsForTesting() {
  s_observer = nullptr;
  KilnClasses::clear();
  KilnFramework::setUpdateAfterEvent(true);
  GxApplication::cStartupErrorString.clear();
}

namespace internal {
void reportCall(const StandinCall& call) {
  if (s_observer != nullptr) {
    s_observer->onCall(call);
  }
}
}  // namespace internal

}  // namespace dw::standins
