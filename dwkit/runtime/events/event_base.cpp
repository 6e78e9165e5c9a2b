#include "dwkit/runtime/events/event_base.h"

#include "dwkit/runtime/text/text.h"

namespace dw::rt {

EventBase::EventBase(std::string type, bool bubbles, bool cancelable)
    : m_type(std::move(type)), m_bubbles(bubbles), m_cancelable(cancelable) {}

std::shared_ptr<EventBase> EventBase::clone() const {
  return std::make_shared<EventBase>(m_type, m_bubbles, m_cancelable);
}

std::string EventBase::toString() const {
  return substitutePlaceholders("[EventBase type={0} bubbles={1} cancelable={2}]", m_type,
                                m_bubbles, m_cancelable);
}

}  // namespace dw::rt
