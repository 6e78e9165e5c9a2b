#include "dwkit/standins/testing/scripted_push_extension.h"

#include "dwkit/runtime/platform/errors.h"

namespace dw::standins {

namespace {

// Checks that `args` are the debug flag and the application id followed by `texts` texts.
void checkArguments(const char* function, const std::vector<rt::Value>& args, std::size_t texts) {
  bool fits = args.size() == 2 + texts && args[0].isBool() && args[1].isString();
  for (std::size_t i = 2; fits && i < args.size(); ++i) {
    fits = args[i].isString();
  }
  if (!fits) {
    throw rt::InvalidArgumentError(std::string(function) + ": unexpected arguments.");
  }
}

}  // namespace

ScriptedPushExtension::ScriptedPushExtension() {
  answerWith("getNetworkState", [this](const std::vector<rt::Value>& args) {
    checkArguments("getNetworkState", args, 0);
    return m_networkState;
  });
  answerWith("log", [this](const std::vector<rt::Value>& args) {
    if (args.size() != 3 || !args[0].isInt() || !args[1].isString() ||
        !(args[2].isString() || args[2].isNull())) {
      throw rt::InvalidArgumentError("log: unexpected arguments.");
    }
    m_logLines.push_back({args[0].toInt(), args[1].asString(), args[2]});
    return rt::Value();
  });
  answerWith("register", [](const std::vector<rt::Value>& args) {
    if (args.size() != 5 || !args[0].isBool() || !args[1].isString() || !args[2].isString() ||
        !args[3].isString() || !args[4].isNumber()) {
      throw rt::InvalidArgumentError("register: unexpected arguments.");
    }
    return rt::Value(2);
  });
  answerWith("unregister", [](const std::vector<rt::Value>& args) {
    checkArguments("unregister", args, 0);
    return rt::Value(true);
  });
  answerWith("isPushAvailable", [](const std::vector<rt::Value>& args) {
    checkArguments("isPushAvailable", args, 0);
    return rt::Value();
  });
  answerWith("dispatchPendingRequests", [](const std::vector<rt::Value>& args) {
    checkArguments("dispatchPendingRequests", args, 0);
    return rt::Value();
  });
  answerWith("getPreferences", [this](const std::vector<rt::Value>& args) {
    checkArguments("getPreferences", args, 1);
    return rt::Value(preference(args[2].asString()));
  });
  answerWith("setPreferences", [this](const std::vector<rt::Value>& args) {
    checkArguments("setPreferences", args, 2);
    m_preferences[args[2].asString()] = args[3].asString();
    return rt::Value();
  });
  answerWith("getDeviceId", [this](const std::vector<rt::Value>& args) {
    checkArguments("getDeviceId", args, 0);
    return rt::Value(m_deviceId);
  });
}

std::shared_ptr<ScriptedPushExtension> ScriptedPushExtension::install(
    rt::ExtensionRegistry& registry) {
  auto extension = std::make_shared<ScriptedPushExtension>();
  registry.add(EXTENSION_ID, extension);
  return extension;
}

std::string ScriptedPushExtension::preference(const std::string& key) const {
  const auto found = m_preferences.find(key);
  return found == m_preferences.end() ? std::string() : found->second;
}

void ScriptedPushExtension::sendStatus(std::string code, std::string level) const {
  emitStatus(std::move(code), std::move(level));
}

void ScriptedPushExtension::sendError(std::string text) const {
  emitError(std::move(text));
}

}  // namespace dw::standins
