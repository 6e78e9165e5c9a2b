#include "dwkit/sync/sync_file_list_event.h"

#include <utility>

#include "dwkit/runtime/text/text.h"

namespace dw::sync {

SyncFileListEvent::SyncFileListEvent(std::string type, bool bubbles, bool cancelable,
                                     std::vector<SyncFilePtr> files)
    : EventBase(std::move(type), bubbles, cancelable), m_files(std::move(files)) {}

std::shared_ptr<rt::EventBase> SyncFileListEvent::clone() const {
  return std::make_shared<SyncFileListEvent>(type(), bubbles(), cancelable(), m_files);
}

std::string SyncFileListEvent::toString() const {
  return rt::substitutePlaceholders(
      "[SyncFileListEvent type={0} bubbles={1} cancelable={2} files={3}]", type(), bubbles(),
      cancelable(), m_files.size());
}

}  // namespace dw::sync
