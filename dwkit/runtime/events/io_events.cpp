#include "dwkit/runtime/events/io_events.h"

#include "dwkit/runtime/text/text.h"

namespace dw::rt {

IoErrorEvent::IoErrorEvent(std::string type, bool bubbles, bool cancelable, std::string text)
    : ErrorTextEvent(std::move(type), bubbles, cancelable, std::move(text)) {}

std::shared_ptr<EventBase> IoErrorEvent::clone() const {
  return std::make_shared<IoErrorEvent>(type(), bubbles(), cancelable(), text());
}

std::string IoErrorEvent::toString() const {
  return describe("IoErrorEvent");
}

SecurityErrorEvent::SecurityErrorEvent(std::string type, bool bubbles, bool cancelable,
                                       std::string text)
    : ErrorTextEvent(std::move(type), bubbles, cancelable, std::move(text)) {}

std::shared_ptr<EventBase> SecurityErrorEvent::clone() const {
  return std::make_shared<SecurityErrorEvent>(type(), bubbles(), cancelable(), text());
}

std::string SecurityErrorEvent::toString() const {
  return describe("SecurityErrorEvent");
}

HttpStatusEvent::HttpStatusEvent(std::string type, bool bubbles, bool cancelable, int status)
    : EventBase(std::move(type), bubbles, cancelable), m_status(status) {}

std::shared_ptr<EventBase> HttpStatusEvent::clone() const {
  return std::make_shared<HttpStatusEvent>(type(), bubbles(), cancelable(), m_status);
}

std::string HttpStatusEvent::toString() const {
  return substitutePlaceholders("[HttpStatusEvent type={0} bubbles={1} cancelable={2} status={3}]",
                                type(), bubbles(), cancelable(), m_status);
}

FileListEvent::FileListEvent(std::string type, bool bubbles, bool cancelable,
                             std::vector<std::shared_ptr<File>> files)
    : EventBase(std::move(type), bubbles, cancelable), m_files(std::move(files)) {}

std::shared_ptr<EventBase> FileListEvent::clone() const {
  return std::make_shared<FileListEvent>(type(), bubbles(), cancelable(), m_files);
}

std::string FileListEvent::toString() const {
  return substitutePlaceholders("[FileListEvent type={0} bubbles={1} cancelable={2} files={3}]",
                                type(), bubbles(), cancelable(), m_files.size());
}

}  // namespace dw::rt
