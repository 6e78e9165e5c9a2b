// The operations of the push client's facade that the sync engine uses, behind one small
// interface: the engine copies its debug switch and the user's settings into the facade, asks it
// to register and to re-check availability, reads its network state, and listens to its events
// ("pushNotified", "pushAvailable", "pushNotAvailable", "networkNotAvailable", "pushError",
// "status") on `events()`.
//
// clang-format off
//   internal::PushFacade& facade = internal::pushFacade();
//   if (facade.isAvailable()) facade.events().addEventListener("pushNotified", onNotified);
// clang-format on
//
// `pushFacade()` answers the facade in use: one a test installed, else the push client's
// `PushNotificationExtension` singleton (push is offered only on the devices it names).
// Loop thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dwkit/push/push_network_state.h"
#include "dwkit/runtime/events/event_sender.h"

namespace dw::sync::internal {

class PushFacade {
 public:
  using Text = std::optional<std::string>;

  virtual ~PushFacade() = default;

  // Whether the device offers push at all. No native call.
  virtual bool isAvailable() const = 0;
  // Setters of the facade's settings.
  virtual void setDebug(bool value) = 0;
  virtual void setServerEndpoint(const Text& value) = 0;
  virtual void setAccessToken(const Text& value) = 0;
  virtual void setUserId(const Text& value) = 0;
  virtual void setPushAvailabilityInterval(int seconds) = 0;
  // Asks the facade to register the device with its push channel; the outcome comes later as
  // events.
  virtual void registerNotifier() = 0;
  // The device's network as the push client sees it (one synchronous native call).
  virtual const push::PushNetworkState& networkState() = 0;
  // Asks for a fresh availability check; the answer comes later as an availability event.
  virtual void checkAvailability() = 0;
  // The sender of the facade's events.
  virtual rt::EventSender& events() = 0;
};

// The facade in use: the one installed by `setPushFacadeForTesting`, else the push client's.
PushFacade& pushFacade();

// Tests only: installs `facade` (shared with the caller) in place of the process-wide one; null
// goes back to the process-wide one.
void setPushFacadeForTesting(std::shared_ptr<PushFacade> facade);

}  // namespace dw::sync::internal
