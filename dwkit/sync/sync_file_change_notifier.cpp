#include "dwkit/sync/sync_file_change_notifier.h"

#include <exception>
#include <utility>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/events/io_events.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_engine_logger.h"

namespace dw::sync {
namespace {

// The notices that end an operation, in the order the notifier listens for them.
const char* const WATCHED[] = {rt::IoEventType::CANCEL, rt::IoEventType::COMPLETE,
                               rt::IoErrorEvent::IO_ERROR, rt::SecurityErrorEvent::SECURITY_ERROR};

}  // namespace

SyncFileChangeNotifier::SyncFileChangeNotifier(std::vector<SyncFilePtr> files,
                                               std::shared_ptr<rt::EventSender> relay)
    : m_files(std::move(files)), m_relay(std::move(relay)) {}

void SyncFileChangeNotifier::watch(const std::shared_ptr<rt::File>& source,
                                   std::optional<std::vector<SyncFilePtr>> files,
                                   std::shared_ptr<rt::EventSender> relay) {
  if (!source) {
    throw rt::InvalidArgumentError("Source is null.");
  }
  if (!files) {
    throw rt::InvalidArgumentError("Destination vector is null.");
  }
  std::shared_ptr<SyncFileChangeNotifier> notifier(
      new SyncFileChangeNotifier(std::move(*files), std::move(relay)));
  // The notifier keeps the source: a source its caller dropped would take the operation, and
  // the report of its change, with it. The listeners are removed at the end, which frees both.
  notifier->m_source = source;
  notifier->m_operation = source->lastOperationId();
  for (const char* type : WATCHED) {
    rt::ListenerHandle listener =
        rt::makeListener([notifier](const rt::EventPtr& e) { notifier->finish(e); });
    notifier->m_listeners.push_back(listener);
    source->addEventListener(type, listener);
  }
}

void SyncFileChangeNotifier::finish(const rt::EventPtr& event) {
  if (m_done) {
    return;
  }
  // Another operation pending on the same source ended: its notice is not this one's end.
  const std::uint64_t ended = m_source ? m_source->noticeOperationId() : 0;
  if (m_operation != 0 && ended != 0 && ended != m_operation) {
    return;
  }
  m_done = true;
  // Held here: the last listener removed below frees this notifier's hold on the source.
  const std::shared_ptr<rt::File> source = std::move(m_source);
  if (event->type() == rt::IoEventType::COMPLETE) {
    for (const SyncFilePtr& file : m_files) {
      try {
        SyncEngine::instance().notifyChanged(file);
      } catch (const std::exception&) {
        SyncEngineLogger::error(std::current_exception());
      }
    }
  }
  // Removing the last listener may drop this notifier: keep it alive through the relay.
  std::vector<rt::ListenerHandle> listeners;
  for (const auto& weak : m_listeners) {
    listeners.push_back(weak.lock());
  }
  for (std::size_t i = std::size(WATCHED); i-- > 0;) {
    if (listeners[i]) {
      source->removeEventListener(WATCHED[i], listeners[i]);
    }
  }
  if (m_relay) {
    rt::EventPtr copy = event->clone();
    m_relay->dispatchEvent(copy);
    if (copy->isDefaultPrevented()) {
      event->preventDefault();
    }
  }
}

}  // namespace dw::sync
