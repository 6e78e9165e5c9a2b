#include "dwkit/runtime/platform/application.h"

namespace dw::rt {

Application::Application(Loop& loop, std::string applicationId)
    : m_loop(loop), m_applicationId(std::move(applicationId)) {}

void Application::announceNetworkChange() {
  // A listener may destroy this object during the dispatch: the sender tolerates that.
  m_loop.post(m_life.bind([this] { dispatchEvent(std::make_shared<EventBase>(NETWORK_CHANGE)); }));
}

}  // namespace dw::rt
