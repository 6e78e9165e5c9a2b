/*
 * Moves the notices of a native extension onto the loop and dispatches them on the context.
 * ExtensionNotifier wraps the texts in an event, NoticeChannel posts it, and the posted task
 * dispatches it if the context still lives. Notifier and context share the channel; destroying the
 * context closes it, after which sends do nothing.
 */
#include "dwkit/runtime/extensions/extension_context.h"

#include "dwkit/runtime/extensions/extension_error_event.h"
#include "dwkit/runtime/extensions/internal/notice_channel.h"
#include "dwkit/runtime/loop/loop.h"
#include "dwkit/runtime/events/status_report_event.h"

namespace dw::rt {

namespace internal {

void NoticeChannel::send(EventPtr event) {
  std::lock_guard<std::mutex> lock(mutex);
  // loop is a raw pointer, so the life token is checked before it is used; a notice for a closed
  // channel or an ended loop is dropped silently.
  if (loop == nullptr || loopLife.expired()) {
    return;
  }
  // The task refers to the context weakly: a queued notice does not keep it alive, while live
  // holds it through the dispatch.
  loop->post([target = context, event = std::move(event)] {
    if (auto live = target.lock()) {
      live->dispatchEvent(event);
    }
  });
}

void NoticeChannel::close() {
  std::lock_guard<std::mutex> lock(mutex);
  loop = nullptr;
}

bool NoticeChannel::open() {
  std::lock_guard<std::mutex> lock(mutex);
  return loop != nullptr && !loopLife.expired();
}

}  // namespace internal

ExtensionNotifier::ExtensionNotifier(std::shared_ptr<internal::NoticeChannel> channel)
    : m_channel(std::move(channel)) {}

void ExtensionNotifier::status(std::string code, std::string level) const {
  if (m_channel) {
    m_channel->send(std::make_shared<StatusReportEvent>(StatusReportEvent::STATUS, false, false,
                                                        std::move(code), std::move(level)));
  }
}

void ExtensionNotifier::error(std::string text) const {
  if (m_channel) {
    m_channel->send(std::make_shared<ExtensionErrorEvent>(ExtensionErrorEvent::ERROR, false, false,
                                                          std::move(text)));
  }
}

bool ExtensionNotifier::connected() const {
  return m_channel && m_channel->open();
}

ExtensionContext::ExtensionContext(std::string extensionId, std::string contextType,
                                   std::shared_ptr<NativeExtension> extension,
                                   std::shared_ptr<internal::NoticeChannel> channel)
    : m_extensionId(std::move(extensionId)),
      m_contextType(std::move(contextType)),
      m_extension(std::move(extension)),
      m_channel(std::move(channel)) {}

// Notifiers may still hold the channel after this, so it is closed rather than merely released.
ExtensionContext::~ExtensionContext() {
  if (m_channel) {
    m_channel->close();
  }
}

Value ExtensionContext::call(const std::string& function, const std::vector<Value>& args) {
  return m_extension->call(function, args);
}

}  // namespace dw::rt
