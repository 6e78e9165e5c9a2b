// The application object: the application's identifier and the announcements of network
// connectivity changes. The host sets the identifier and reports every change; the system
// listens for "networkChange" (a plain `EventBase`) and then asks for the new state itself.
//
// clang-format off
//   Runtime::current().application().addEventListener(Application::NETWORK_CHANGE, onChange);
//   Runtime::current().application().announceNetworkChange();  // host side, any thread
// clang-format on
//
// Owned by the `Runtime`. Everything but `announceNetworkChange` is for the loop thread.
#pragma once

#include <memory>
#include <string>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/loop/life_guard.h"
#include "dwkit/runtime/loop/loop.h"

namespace dw::rt {

class Application : public EventSender {
 public:
  static constexpr const char* NETWORK_CHANGE = "networkChange";

  // Announcements are queued on `loop`, which must outlive this object.
  explicit Application(Loop& loop, std::string applicationId = {});

  const std::string& applicationId() const noexcept { return m_applicationId; }
  void setApplicationId(std::string applicationId) { m_applicationId = std::move(applicationId); }

  // Queues one "networkChange" event, dispatched here on a later loop turn (dropped if this
  // object is gone by then). Safe from any thread; never calls back before it returns.
  void announceNetworkChange();

 private:
  Loop& m_loop;
  std::string m_applicationId;
  LifeGuard m_life;
};

}  // namespace dw::rt
