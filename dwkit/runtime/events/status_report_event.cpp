/*
 * Holds the code and level texts of a status notice, copies them and prints them;
 * ExtensionNotifier::status builds one per notice.
 */
#include "dwkit/runtime/events/status_report_event.h"

#include "dwkit/runtime/text/text.h"

namespace dw::rt {

StatusReportEvent::StatusReportEvent(std::string type, bool bubbles, bool cancelable,
                                     std::string code, std::string level)
    : EventBase(std::move(type), bubbles, cancelable),
      m_code(std::move(code)),
      m_level(std::move(level)) {}

// Both texts are copied, so the clone stays valid after this event is gone.
std::shared_ptr<EventBase> StatusReportEvent::clone() const {
  return std::make_shared<StatusReportEvent>(type(), bubbles(), cancelable(), m_code, m_level);
}

std::string StatusReportEvent::toString() const {
  return substitutePlaceholders(
      "[StatusReportEvent type={0} bubbles={1} cancelable={2} code={3} level={4}]", type(),
      bubbles(), cancelable(), m_code, m_level);
}

}  // namespace dw::rt
