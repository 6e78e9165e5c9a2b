// The setting the notifier tests share: a test runtime with the stand-in native push extension
// and its context opened, a plain sender standing in for the facade, and a recorder of the
// events that reach a sender. Test-only.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/push/push_notification_events.h"
#include "dwkit/push/push_notification_logger.h"
#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/testing/test_runtime.h"
#include "dwkit/standins/testing/scripted_push_extension.h"

namespace dw::push::internal {

class NotifierTestFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_rt.application().setApplicationId("app.id");
    ASSERT_NE(m_context, nullptr);
  }
  void TearDown() override {
    PushNotificationLogger::setLoggingLevel(PushNotificationLogger::INFO);
  }

  // Records the type (and, for errors, ":" and the code and text) of every event of `types`
  // that reaches `sender`, in order.
  rt::ListenerHandle record(rt::EventSender& sender, std::initializer_list<const char*> types) {
    auto listener = rt::makeListener([this](const rt::EventPtr& e) {
      std::string entry = e->type();
      if (const auto* error = dynamic_cast<const PushNotificationErrorEvent*>(e.get())) {
        entry += ":" + std::to_string(error->code()) + ":" + error->text();
      }
      m_events.push_back(entry);
    });
    for (const char* type : types) {
      sender.addEventListener(type, listener);
    }
    m_listeners.push_back(listener);
    return listener;
  }

  std::vector<std::string> takeEvents() {
    std::vector<std::string> events;
    events.swap(m_events);
    return events;
  }

  rt::testing::TestRuntime m_rt;
  std::shared_ptr<standins::ScriptedPushExtension> m_extension =
      standins::ScriptedPushExtension::install(m_rt.extensions());
  std::shared_ptr<rt::ExtensionContext> m_context =
      m_rt.extensions().open(standins::PushExtensionNotices::EXTENSION_ID, "");
  rt::EventSender m_facade;
  std::vector<std::string> m_events;
  std::vector<rt::ListenerHandle> m_listeners;
};

}  // namespace dw::push::internal
