// The stand-in native push extension for tests: a scriptable extension (every call recorded with
// its typed arguments, answers scripted per function) that also emits the extension's notices.
// Until scripted otherwise it behaves like a small device: preferences kept in memory,
// "getNetworkState" answers `networkState()` (1, wifi, at start), "register" answers 2 (under
// way; the test emits the outcome), "unregister" true, "getDeviceId" `deviceId()`, "log" keeps
// the line in `logLines()`, "isPushAvailable" and "dispatchPendingRequests" nothing. These
// default answers check their arguments (debug flag and application id first; `log` level, tag,
// text) and throw InvalidArgumentError on any other shape, so a call made in the wrong order
// fails where it is made.
//
// clang-format off
//   dw::rt::testing::TestRuntime rt;
//   auto extension = dw::standins::ScriptedPushExtension::install(rt.extensions());
//   extension->setNetworkState(2);
//   extension->answerWith("register", [&](const std::vector<dw::rt::Value>&) {
//     extension->emitRegistered("reg-1");   // delivered on a later loop turn
//     return dw::rt::Value(2);
//   });
//   ... code under test calls the context ...
//   rt.loop().runUntilIdle();
// clang-format on
//
// Notices go to the context opened last. Test-only (library dw_standins_testing).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/extensions/extension_registry.h"
#include "dwkit/runtime/testing/scriptable_extension.h"
#include "dwkit/standins/push_extension_notices.h"

namespace dw::standins {

class ScriptedPushExtension : public rt::testing::ScriptableExtension, public PushExtensionNotices {
 public:
  // One line handed to the native log.
  struct LogLine {
    std::int64_t level;
    std::string tag;
    rt::Value text;  // null when the caller gave no text
  };

  ScriptedPushExtension();

  // Makes a scripted extension and registers it in `registry` under EXTENSION_ID.
  static std::shared_ptr<ScriptedPushExtension> install(rt::ExtensionRegistry& registry);

  // The native network code that "getNetworkState" answers.
  const rt::Value& networkState() const noexcept { return m_networkState; }
  void setNetworkState(rt::Value code) { m_networkState = std::move(code); }

  // The stored preferences ("" for a key never stored), as the native side keeps them.
  std::string preference(const std::string& key) const;
  void setPreference(const std::string& key, std::string value) { m_preferences[key] = value; }
  const std::map<std::string, std::string>& preferences() const noexcept { return m_preferences; }

  const std::string& deviceId() const noexcept { return m_deviceId; }
  void setDeviceId(std::string id) { m_deviceId = std::move(id); }

  // The lines handed to "log", oldest first.
  const std::vector<LogLine>& logLines() const noexcept { return m_logLines; }

 protected:
  void sendStatus(std::string code, std::string level) const override;
  void sendError(std::string text) const override;

 private:
  rt::Value m_networkState = 1;
  std::map<std::string, std::string> m_preferences;
  std::string m_deviceId = "standin-device-id";
  std::vector<LogLine> m_logLines;
};

}  // namespace dw::standins
