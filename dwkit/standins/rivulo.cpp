#include "dwkit/standins/rivulo.h"

#include "dwkit/runtime/events/status_report_event.h"

namespace dw::standins {

void Rivulo::setInfo(std::string uri, std::string resourceName) {
  rt::Value metadata;
  if (const rt::Value* kept = m_info.find("metaData"))
    metadata = *kept;
  m_info = rt::Value::object();
  m_info.set("uri", std::move(uri));
  m_info.set("resourceName", std::move(resourceName));
  m_info.set("metaData", std::move(metadata));
}

void Rivulo::setMetadata(rt::Value metadata) {
  if (m_info.isObject())
    m_info.set("metaData", std::move(metadata));
}

void Rivulo::notifyStatus(const std::string& code) {
  dispatchEvent(std::make_shared<rt::StatusReportEvent>(NET_STATUS, false, false, code, "status"));
}

RivuloCreatedEvent::RivuloCreatedEvent(std::shared_ptr<Rivulo> stream)
    : rt::EventBase(RIVULO_CREATED), m_stream(std::move(stream)) {}

std::shared_ptr<rt::EventBase> RivuloCreatedEvent::clone() const {
  return std::make_shared<RivuloCreatedEvent>(m_stream);
}

std::string RivuloCreatedEvent::toString() const {
  return "[RivuloCreatedEvent type=" + type() + "]";
}

void RivuloMonitor::add(std::shared_ptr<Rivulo> stream) {
  m_streams.push_back(stream);
  dispatchEvent(std::make_shared<RivuloCreatedEvent>(std::move(stream)));
}

}  // namespace dw::standins
