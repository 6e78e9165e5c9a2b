#include "dwkit/sync/internal/push_facade.h"

#include <string>
#include <utility>

#include "dwkit/push/push_notification_extension.h"

namespace dw::sync::internal {
namespace {

// The push client's own facade. Every call goes to the current singleton, so a facade reset in
// a test is followed; unset texts go to the facade as empty ones.
class PushClientFacade final : public PushFacade {
 public:
  bool isAvailable() const override { return client().isAvailable(); }
  void setDebug(bool value) override { client().setDebug(value); }
  void setServerEndpoint(const Text& value) override {
    client().setServerEndpoint(value.value_or(std::string()));
  }
  void setAccessToken(const Text& value) override {
    client().setAccessToken(value.value_or(std::string()));
  }
  void setUserId(const Text& value) override { client().setUserId(value.value_or(std::string())); }
  void setPushAvailabilityInterval(int seconds) override {
    client().setPushAvailabilityInterval(seconds);
  }
  void registerNotifier() override { client().registerNotifier(); }
  const push::PushNetworkState& networkState() override { return client().networkState(); }
  void checkAvailability() override { client().checkAvailability(); }
  rt::EventSender& events() override { return client(); }

 private:
  static push::PushNotificationExtension& client() {
    return push::PushNotificationExtension::instance();
  }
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
  static PushClientFacade s_client;
  return s_client;
}

void setPushFacadeForTesting(std::shared_ptr<PushFacade> facade) {
  installed() = std::move(facade);
}

}  // namespace dw::sync::internal
