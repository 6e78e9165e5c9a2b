// The path of an extension's notices to its context: any thread posts through it onto the loop;
// the context closes it when it dies, after which notices are dropped without touching the loop.
#pragma once

#include <memory>
#include <mutex>

#include "dwkit/runtime/events/event_base.h"

namespace dw::rt {
class Loop;
class ExtensionContext;
}  // namespace dw::rt

namespace dw::rt::internal {

struct NoticeChannel {
  std::mutex mutex;
  Loop* loop = nullptr;                // null once closed
  std::weak_ptr<const void> loopLife;  // expires with the loop
  std::weak_ptr<ExtensionContext> context;

  // Queues the dispatch of `event` on the context; drops it once closed.
  void send(EventPtr event);
  void close();
  bool open();
};

}  // namespace dw::rt::internal
