#include "dwkit/runtime/loop/life_guard.h"

#include "dwkit/runtime/loop/loop.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::rt {

void releaseLaterOn(Loop& loop, std::shared_ptr<void> object) {
  if (!object) {
    return;
  }
  // The task owns the last reference: it dies when the task runs or when the loop drops it.
  loop.post([object = std::move(object)]() mutable { object.reset(); });
}

void releaseLater(std::shared_ptr<void> object) {
  if (!object) {
    return;
  }
  if (!Runtime::isInstalled()) {
    return;  // no loop to post to: `object` dies here, as the header says
  }
  releaseLaterOn(Runtime::current().loop(), std::move(object));
}

}  // namespace dw::rt
