// Test-only push facade for the engine's tests: records every operation the engine asks of it
// (as "setDebug:true", "setServerEndpoint:host", "setAccessToken:<set>", "setUserId:u1",
// "setPushAvailabilityInterval:0", "registerNotifier", "checkAvailability"), answers the network
// state the test chose, and sends the facade's events from itself.
//
// clang-format off
//   auto facade = std::make_shared<internal::FakePushFacade>();
//   internal::setPushFacadeForTesting(facade);
//   facade->state = &push::PushNetworkState::WIFI;
//   facade->dispatchEvent(std::make_shared<push::PushNotificationEvent>(...));
//   internal::setPushFacadeForTesting(nullptr);   // before the test ends
// clang-format on
//
// The access token is recorded only as "<set>" or "<null>", so a test can show it was handed on
// without a token text in its output.
#pragma once

#include <string>
#include <vector>

#include "dwkit/sync/internal/push_facade.h"

namespace dw::sync::internal {

class FakePushFacade final : public PushFacade, public rt::EventSender {
 public:
  bool available = true;
  const push::PushNetworkState* state = &push::PushNetworkState::UNKNOWN;
  std::vector<std::string> calls;
  Text accessToken;

  bool isAvailable() const override { return available; }
  void setDebug(bool value) override {
    calls.push_back(std::string("setDebug:") + (value ? "true" : "false"));
  }
  void setServerEndpoint(const Text& value) override {
    calls.push_back("setServerEndpoint:" + value.value_or("<null>"));
  }
  void setAccessToken(const Text& value) override {
    accessToken = value;
    calls.push_back(std::string("setAccessToken:") + (value ? "<set>" : "<null>"));
  }
  void setUserId(const Text& value) override {
    calls.push_back("setUserId:" + value.value_or("<null>"));
  }
  void setPushAvailabilityInterval(int seconds) override {
    calls.push_back("setPushAvailabilityInterval:" + std::to_string(seconds));
  }
  void registerNotifier() override { calls.push_back("registerNotifier"); }
  const push::PushNetworkState& networkState() override { return *state; }
  void checkAvailability() override { calls.push_back("checkAvailability"); }
  rt::EventSender& events() override { return *this; }
};

}  // namespace dw::sync::internal
