#include "dwkit/sync/internal/push_facade.h"

#include <utility>

namespace dw::sync::internal {
namespace {

// Stands for the push client where this build has none: push is never offered, so the engine
// always uses its own poller and keeps its network state UNKNOWN.
class AbsentPushFacade final : public PushFacade {
 public:
  bool isAvailable() const override { return false; }
  void setDebug(bool) override {}
  void setServerEndpoint(const Text&) override {}
  void setAccessToken(const Text&) override {}
  void setUserId(const Text&) override {}
  void setPushAvailabilityInterval(int) override {}
  void registerNotifier() override {}
  const push::PushNetworkState& networkState() override { return push::PushNetworkState::UNKNOWN; }
  void checkAvailability() override {}
  rt::EventSender& events() override { return m_events; }

 private:
  rt::EventSender m_events;
};

std::shared_ptr<PushFacade>& installed() {
  static std::shared_ptr<PushFacade> s_facade;
  return s_facade;
}

}  // namespace

PushFacade& pushFacade() {
  if (const std::shared_ptr<PushFacade>& facade = installed()) {
    return *facade;
  }
  static AbsentPushFacade s_absent;
  return s_absent;
}

void setPushFacadeForTesting(std::shared_ptr<PushFacade> facade) {
  installed() = std::move(facade);
}

}  // namespace dw::sync::internal
