/*
 * Turns text that has already passed the level gate into one line and picks where it goes: the
 * native bridge, the runtime's debug output, or a fallback output while no runtime is installed.
 */
#include "dwkit/sync/sync_engine_logger.h"

#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/sync/sync_engine.h"
#include "dwkit/sync/sync_extension.h"

namespace dw::sync {

std::string_view SyncEngineLogger::levelWord(int level) noexcept {
  switch (level) {
    case FATAL:
      return "FATAL:";
    case ERROR:
      return "ERROR:";
    case WARN:
      return "WARN:";
    case INFO:
      return "INFO:";
    case DEBUG:
      return "DEBUG:";
    default:
      return "LOG:";
  }
}

void SyncEngineLogger::output(int level, const std::string& text) {
  const std::string line = std::string(levelWord(level)) + " " + text;
  if (!rt::Runtime::isInstalled()) {
    // Nothing to log through yet: keep the line rather than lose it.
    rt::StderrDebugOutput().write(line);
    return;
  }
  rt::Runtime& runtime = rt::Runtime::current();
  if (SyncEngine::instance().useNativeExtensions()) {
    // The bridge gets the level as a number and the bare text, so the level word appears only in
    // `line`, which the other branches write.
    SyncExtension::instance().log(level, runtime.application().applicationId() + ":SyncEngine",
                                  text);
  } else {
    runtime.debug().write(line);
  }
}

// Reads neither the level nor the engine, so a marker never creates the engine singleton.
void SyncEngineLogger::writeTodo(std::string_view tag, const std::string& text) {
  const std::string line = "TODO: <" + std::string(tag) + "> " + text;
  if (!rt::Runtime::isInstalled()) {
    rt::StderrDebugOutput().write(line);
    return;
  }
  rt::Runtime::current().debug().write(line);
}

}  // namespace dw::sync
