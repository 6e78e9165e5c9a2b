#include "dwkit/push/push_notification_logger.h"

#include "dwkit/push/internal/push_log_route.h"
#include "dwkit/push/notifiers/push_notifier.h"
#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/runtime.h"

namespace dw::push {

namespace internal {

namespace {
NotifierSource& notifierSource() {
  static NotifierSource s_source;
  return s_source;
}
}  // namespace

void setCurrentNotifierSource(NotifierSource source) {
  notifierSource() = std::move(source);
}

PushNotifier* currentNotifier() {
  const NotifierSource& source = notifierSource();
  return source ? source() : nullptr;
}

void logPushError(const std::exception_ptr& error) {
  PushNotificationLogger::error(error);
}

}  // namespace internal

void PushNotificationLogger::output(int level, const std::string& text) {
  if (!rt::Runtime::isInstalled()) {
    // Nothing to log through yet: keep the line rather than lose it.
    rt::StderrDebugOutput().write(std::to_string(level) + " " + text);
    return;
  }
  if (PushNotifier* notifier = internal::currentNotifier()) {
    // A failing native log must not change what the caller does: the line goes to the debug
    // output instead, and nothing reaches the caller.
    try {
      notifier->log(level, text);
      return;
    } catch (...) {
    }
  }
  rt::Runtime& runtime = rt::Runtime::current();
  runtime.debug().write(std::to_string(level) + " " + runtime.application().applicationId() + " " +
                        text);
}

void PushNotificationLogger::writeTodo(std::string_view name, const std::string& text) {
  const std::string line = "TODO: <" + std::string(name) + "> " + text;
  if (!rt::Runtime::isInstalled()) {
    rt::StderrDebugOutput().write(line);
    return;
  }
  rt::Runtime::current().debug().write(line);
}

}  // namespace dw::push
