/*
 * Plays a native extension from a table of scripts keyed by function name. Opening a context
 * stores its notifier, through which the emit methods later send notices; a call is recorded and
 * then answered by its script.
 */
#include "dwkit/runtime/testing/scriptable_extension.h"

namespace dw::rt::testing {

void ScriptableExtension::answer(const std::string& function, Value result) {
  m_scripts[function] = [result = std::move(result)](const std::vector<Value>&) { return result; };
}

void ScriptableExtension::answerWith(const std::string& function, Answer script) {
  m_scripts[function] = std::move(script);
}

std::vector<ExtensionCall> ScriptableExtension::callsTo(const std::string& function) const {
  std::vector<ExtensionCall> found;
  for (const auto& call : m_calls) {
    if (call.function == function) {
      found.push_back(call);
    }
  }
  return found;
}

void ScriptableExtension::emitStatus(std::string code, std::string level) const {
  std::lock_guard<std::mutex> lock(m_notifierMutex);
  m_notifier.status(std::move(code), std::move(level));
}

void ScriptableExtension::emitError(std::string text) const {
  std::lock_guard<std::mutex> lock(m_notifierMutex);
  m_notifier.error(std::move(text));
}

void ScriptableExtension::opened(const std::string& contextType, ExtensionNotifier notifier) {
  ++m_openCount;
  m_lastContextType = contextType;
  // The mutex guards the notifier alone, because the emit methods may run on other threads.
  std::lock_guard<std::mutex> lock(m_notifierMutex);
  m_notifier = std::move(notifier);
}

Value ScriptableExtension::call(const std::string& function, const std::vector<Value>& args) {
  // Recorded before the script runs, so a script that throws still leaves its call in the list,
  // and a script can find its own call there.
  m_calls.push_back({function, args});
  auto script = m_scripts.find(function);
  if (script == m_scripts.end()) {
    return Value();
  }
  // A copy: the script may replace itself.
  Answer answer = script->second;
  return answer(args);
}

}  // namespace dw::rt::testing
