// The sync package's levelled log. Static only.
#pragma once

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
  static int loggingLevel() noexcept { return s_loggingLevel; }
  static void setLoggingLevel(int level) noexcept { s_loggingLevel = level; }

 private:
  static inline int s_loggingLevel = INFO;
};

}  // namespace dw::sync
