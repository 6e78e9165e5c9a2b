#include "dwkit/runtime/platform/application.h"

namespace dw::rt {

Application::Application(Loop& loop, std::string applicationId)
    : m_target(loop.postTarget()), m_applicationId(std::move(applicationId)) {}

void Application::announceNetworkChange() {
  m_target->post(
      m_life.bind([this] { dispatchEvent(std::make_shared<EventBase>(NETWORK_CHANGE)); }));
}

}  // namespace dw::rt
