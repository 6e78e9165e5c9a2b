// The sync package's levelled log. Every class of the package logs through it; the app never
// does. A call writes one line when `loggingLevel` admits its level: the arguments' text forms
// joined by "," (see dwkit/runtime/text/log_text.h), sent to the native sync library's log
// when the engine uses native extensions, otherwise to the runtime's debug output after the
// level word.
//
// clang-format off
//   SyncEngineLogger::debug("SyncFile", "status", oldStatus, newStatus, path);
//   SyncEngineLogger::error("Failed to read config.", std::current_exception());
// clang-format on
//
// Arguments may be texts, numbers, truth values, Values, nulls, optionals, lists of those, and
// errors (a dw::rt::Error or any std::exception, or a std::exception_ptr); a lone error is
// written as its stack-trace text. The first line written makes the engine singleton (to read
// its native switch) and, in native mode, the bridge singleton. Static only; loop thread only;
// never calls back.
#pragma once

#include <string>
#include <string_view>

#include "dwkit/runtime/text/log_text.h"

namespace dw::sync {

class SyncEngineLogger final {
 public:
  SyncEngineLogger() = delete;

  static constexpr int FATAL = 0;
  static constexpr int ERROR = 1;
  static constexpr int WARN = 2;
  static constexpr int INFO = 3;
  static constexpr int DEBUG = 4;

  // The highest level written; INFO at start. Any integer is accepted: below 0 silences all.
  // The engine's debug switch is its only writer besides tests.
  static int loggingLevel() noexcept { return s_loggingLevel; }
  static void setLoggingLevel(int level) noexcept { s_loggingLevel = level; }

  // One line at the call's level, when `loggingLevel` is not lower than it. The arguments are
  // formatted only when the line is written.
  template <class... Args>
  static void fatal(const Args&... args) {
    write(FATAL, args...);
  }
  template <class... Args>
  static void error(const Args&... args) {
    write(ERROR, args...);
  }
  template <class... Args>
  static void warn(const Args&... args) {
    write(WARN, args...);
  }
  template <class... Args>
  static void info(const Args&... args) {
    write(INFO, args...);
  }
  template <class... Args>
  static void debug(const Args&... args) {
    write(DEBUG, args...);
  }

  // A marker of unfinished work, always written to the debug output whatever the level and the
  // native switch: "TODO: <tag> " and the arguments joined by ",".
  template <class... Args>
  static void todo(std::string_view tag, const Args&... args) {
    writeTodo(tag, rt::logLine(args...));
  }

  // The word that leads a line of `level` on the debug output ("FATAL:" ... "DEBUG:").
  static std::string_view levelWord(int level) noexcept;

 private:
  template <class... Args>
  static void write(int level, const Args&... args) {
    if (s_loggingLevel < level) {
      return;
    }
    output(level, rt::logLine(args...));
  }
  static void output(int level, const std::string& text);
  static void writeTodo(std::string_view tag, const std::string& text);

  static inline int s_loggingLevel = INFO;
};

}  // namespace dw::sync
