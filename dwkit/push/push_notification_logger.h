// The push client's levelled log. Every log line of the push client goes through it. A call
// writes one line when `loggingLevel` admits its level: the arguments' text forms joined by ","
// (see dwkit/runtime/text/log_text.h; a lone error is written as its stack-trace text). The line goes
// to the native log through the facade's current notifier, tagged with the application id, ":"
// and the notifier's type; while no notifier exists, or when the native log call fails, it goes
// to the runtime's debug output as the level number, a blank, the application id, a blank and
// the text. Logging never throws to its caller and never changes what the caller does.
//
// clang-format off
//   PushNotificationLogger::info("Registered with id " + id);
//   PushNotificationLogger::debug(std::current_exception());
// clang-format on
//
// No line may carry an access token: callers pass texts that hold none. Static only; loop
// thread only; never calls back.
#pragma once

#include <string>
#include <string_view>

#include "dwkit/runtime/text/log_text.h"

namespace dw::push {

class PushNotifier;

class PushNotificationLogger final {
 public:
  PushNotificationLogger() = delete;

  static constexpr int FATAL = 0;
  static constexpr int ERROR = 1;
  static constexpr int WARN = 2;
  static constexpr int INFO = 3;
  static constexpr int DEBUG = 4;

  // The highest level written; INFO at start. Any integer is accepted: below 0 silences every
  // level. The facade's debug switch writes it (DEBUG when on, INFO when off).
  static int loggingLevel() noexcept { return m_loggingLevel; }
  static void setLoggingLevel(int level) noexcept { m_loggingLevel = level; }

  // One line at the call's level, when `loggingLevel` is not lower than it. The arguments are
  // formatted only when the line is written.
  template <class... Parts>
  static void fatal(const Parts&... parts) {
    write(FATAL, parts...);
  }
  template <class... Parts>
  static void error(const Parts&... parts) {
    write(ERROR, parts...);
  }
  template <class... Parts>
  static void warn(const Parts&... parts) {
    write(WARN, parts...);
  }
  template <class... Parts>
  static void info(const Parts&... parts) {
    write(INFO, parts...);
  }
  template <class... Parts>
  static void debug(const Parts&... parts) {
    write(DEBUG, parts...);
  }

  // A marker of unfinished work, written to the debug output whatever the level:
  // "TODO: <name> " and the parts joined by ",".
  template <class... Parts>
  static void todo(std::string_view name, const Parts&... parts) {
    writeTodo(name, rt::logLine(parts...));
  }

 private:
  template <class... Parts>
  static void write(int level, const Parts&... parts) {
    if (m_loggingLevel < level) {
      return;
    }
    output(level, rt::logLine(parts...));
  }
  static void output(int level, const std::string& text);
  static void writeTodo(std::string_view name, const std::string& text);

  static inline int m_loggingLevel = INFO;
};

}  // namespace dw::push
