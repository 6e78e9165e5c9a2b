// The path of an extension's notices to its context: any thread posts through it onto the loop's
// post target; the context closes it when it dies, after which notices are dropped. A loop being
// destroyed closes its target first, so a notice sent then is dropped without touching it.
#pragma once

#include <memory>
#include <mutex>

#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {
class PostTarget;
class ExtensionContext;
}  // namespace dw::rt

namespace dw::rt::internal {

struct NoticeChannel {
  std::mutex mutex;
  std::shared_ptr<PostTarget> target;  // null once closed
  std::weak_ptr<ExtensionContext> context;

  // Queues the dispatch of `event` on the context; drops it once closed.
  void send(EventPtr event);
  void close();
  bool open();
};

}  // namespace dw::rt::internal
