#include "dwkit/sync/sync_engine_event.h"

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/sync/internal/event_checks.h"

namespace dw::sync {

namespace internal {

void checkErrorFields(int code, const std::string& message) {
  if (code == 0) {
    throw rt::InvalidArgumentError("Error code is null.");
  }
  if (message.empty()) {
    throw rt::InvalidArgumentError("Message is null.");
  }
}

}  // namespace internal

SyncEngineEvent::SyncEngineEvent(std::string type) : EventBase(std::move(type), false, false) {}

std::shared_ptr<rt::EventBase> SyncEngineEvent::clone() const {
  return std::make_shared<SyncEngineEvent>(type());
}

std::string SyncEngineEvent::toString() const {
  return rt::substitutePlaceholders("[SyncEngineEvent type={0}]", type());
}

SyncEngineErrorEvent::SyncEngineErrorEvent(std::string type, int code, std::string message)
    : SyncEngineEvent(std::move(type)), m_code(code), m_message(std::move(message)) {
  internal::checkErrorFields(m_code, m_message);
}

std::shared_ptr<rt::EventBase> SyncEngineErrorEvent::clone() const {
  return std::make_shared<SyncEngineErrorEvent>(type(), m_code, m_message);
}

std::string SyncEngineErrorEvent::toString() const {
  return rt::substitutePlaceholders("[SyncEngineErrorEvent type={0} code={1} message=\"{2}\"]",
                                    type(), m_code, m_message);
}

SyncEngineProgressEvent::SyncEngineProgressEvent(std::string type, int percentComplete,
                                                 std::optional<std::string> info)
    : SyncEngineEvent(std::move(type)),
      m_percentComplete(percentComplete),
      m_info(std::move(info)) {
  if (m_percentComplete < 0) {
    throw rt::InvalidArgumentError("Percent complete is less than 0.");
  }
  if (m_percentComplete > 100) {
    throw rt::InvalidArgumentError("Percent complete is greater than 100.");
  }
}

std::shared_ptr<rt::EventBase> SyncEngineProgressEvent::clone() const {
  return std::make_shared<SyncEngineProgressEvent>(type(), m_percentComplete, m_info);
}

std::string SyncEngineProgressEvent::toString() const {
  return rt::substitutePlaceholders(
      "[SyncEngineProgressEvent type={0} percentComplete={1} info={2}]", type(), m_percentComplete,
      m_info ? *m_info : std::string("null"));
}

}  // namespace dw::sync
