#include "dwkit/push/push_notification_events.h"

#include <gtest/gtest.h>

#include <functional>

#include "dwkit/push/push_network_state.h"

namespace dw::push {
namespace {

TEST(PushNotificationEvents, PrintedForms) {
  struct Case {
    std::shared_ptr<rt::EventBase> event;
    const char* printed;
  };
  const Case cases[] = {
      {std::make_shared<PushNotificationRegistrationEvent>(
           PushNotificationRegistrationEvent::REGISTER),
       "[PushNotificationRegistrationEvent type=register bubbles=false cancelable=false]"},
      {std::make_shared<PushNotificationRegistrationEvent>("unregister", true, false),
       "[PushNotificationRegistrationEvent type=unregister bubbles=true cancelable=false]"},
      {std::make_shared<PushNotificationAvailabilityEvent>(
           PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE, false, true),
       "[PushNotificationAvailabilityEvent type=networkNotAvailable bubbles=false "
       "cancelable=true]"},
      {std::make_shared<PushNotificationEvent>(PushNotificationEvent::NOTIFIED),
       "[PushNotificationEvent type=pushNotified bubbles=false cancelable=false]"},
      {std::make_shared<PushNotificationEvent>("anything at all"),
       "[PushNotificationEvent type=anything at all bubbles=false cancelable=false]"},
      {std::make_shared<PushNotificationErrorEvent>(PushNotificationErrorEvent::ERROR),
       "[PushNotificationErrorEvent type=pushError bubbles=false cancelable=false code=-1 "
       "text=]"},
      {std::make_shared<PushNotificationErrorEvent>("pushError", true, true, 21,
                                                    "Orvell Driftwell unregistration error"),
       "[PushNotificationErrorEvent type=pushError bubbles=true cancelable=true code=21 "
       "text=Orvell Driftwell unregistration error]"},
      // Placeholders inside the fields are printed as they are, never filled again.
      {std::make_shared<PushNotificationErrorEvent>("{1}", false, false, 0, "{0}"),
       "[PushNotificationErrorEvent type={1} bubbles=false cancelable=false code=0 text={0}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(c.event->toString(), c.printed);
    // The copy is a new event of the same class that prints the same.
    const auto copy = c.event->clone();
    EXPECT_NE(copy.get(), c.event.get());
    EXPECT_EQ(typeid(*copy), typeid(*c.event));
    EXPECT_EQ(copy->toString(), c.printed);
  }
}

TEST(PushNotificationEvents, TypeConstants) {
  EXPECT_STREQ(PushNotificationAvailabilityEvent::PUSH_AVAILABILE, "pushAvailable");
  EXPECT_STREQ(PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE, "pushNotAvailable");
  EXPECT_STREQ(PushNotificationRegistrationEvent::UNREGISTER, "unregister");
  EXPECT_STREQ(PushNotificationErrorEvent::ERROR, "pushError");
}

TEST(PushNotificationErrorEvent, CopyKeepsCodeAndText) {
  const PushNotificationErrorEvent event(PushNotificationErrorEvent::ERROR, false, false,
                                         PushNotificationErrorEvent::AUTHENTICATION_FAILED,
                                         "bad login");
  const auto copy = event.clone();
  const auto* error = dynamic_cast<const PushNotificationErrorEvent*>(copy.get());
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error, &event);
  EXPECT_EQ(error->code(), 6);
  EXPECT_EQ(error->text(), "bad login");
  EXPECT_EQ(error->type(), "pushError");
  EXPECT_EQ(error->target(), nullptr);
}

TEST(PushNotificationErrorEvent, ErrorCodes) {
  using E = PushNotificationErrorEvent;
  const std::pair<int, int> codes[] = {
      {E::UNSPECIFIED_ERROR, -1},
      {E::REGISTRATION_ERROR, 0},
      {E::UNREGISTRATION_ERROR, 1},
      {E::SERVICE_NOT_AVAILABLE, 4},
      {E::ACCOUNT_MISSING, 5},
      {E::AUTHENTICATION_FAILED, 6},
      {E::TOO_MANY_REGISTRATIONS, 7},
      {E::INVALID_SENDER, 8},
      {E::PHONE_REGISTRATION_ERROR, 9},
      {E::ORVELL_DRIFTWELL_FAILED_TO_REGISTER, 20},
      {E::ORVELL_DRIFTWELL_FAILED_TO_UNREGISTER, 21},
  };
  for (const auto& [constant, code] : codes) {
    EXPECT_EQ(constant, code);
  }
}

TEST(PushNetworkState, InstancesAndIdentity) {
  EXPECT_EQ(PushNetworkState::UNKNOWN.toString(), "unknown");
  EXPECT_EQ(PushNetworkState::OFFLINE.toString(), "offline");
  EXPECT_EQ(PushNetworkState::WIFI.toString(), "wifi");
  EXPECT_EQ(PushNetworkState::MOBILE.toString(), "mobile");

  // A state made separately from the same text is not the shared instance.
  const PushNetworkState wifi("wifi");
  EXPECT_EQ(wifi.toString(), "wifi");
  EXPECT_FALSE(wifi == PushNetworkState::WIFI);
  EXPECT_TRUE(PushNetworkState::WIFI == PushNetworkState::WIFI);
  EXPECT_FALSE(PushNetworkState::WIFI == PushNetworkState::MOBILE);
  EXPECT_EQ(PushNetworkState().toString(), "");
}

}  // namespace
}  // namespace dw::push
