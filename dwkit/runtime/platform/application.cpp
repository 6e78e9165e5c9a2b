#include "dwkit/runtime/platform/application.h"

namespace dw::rt {

Application::Application(Loop& loop, std::string applicationId)
    : m_loop(loop), m_applicationId(std::move(applicationId)) {}

void Application::announceNetworkChange() {
  m_loop.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->dispatchEvent(std::make_shared<EventBase>(NETWORK_CHANGE));
    }
  });
}

}  // namespace dw::rt
