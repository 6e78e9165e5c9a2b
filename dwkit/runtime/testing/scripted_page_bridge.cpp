/*
 * Plays the page's side of the bridge from scripted answers and stored callbacks, logging the
 * traffic both ways. A page-function call is logged before its answer is looked up, so failing and
 * unscripted calls are recorded too. A registration is checked against the refusal limit first, so
 * a refused name reaches neither the log nor the callback map.
 */
#include "dwkit/runtime/testing/scripted_page_bridge.h"

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt::testing {

void ScriptedPageBridge::answer(const std::string& function, std::optional<Value> result) {
  m_answers[function] = std::move(result);
}

Value ScriptedPageBridge::invoke(const std::string& name, const Value::Array& args) {
  auto it = m_callbacks.find(name);
  if (it == m_callbacks.end())
    throw InvalidArgumentError("No page callback is registered under " + name + ".");
  Callback callback = it->second;  // the callback may replace itself
  return callback(args);
}

Value ScriptedPageBridge::call(const std::string& function, const Value::Array& args) {
  m_calls.push_back({function, args});
  auto it = m_answers.find(function);
  if (it == m_answers.end())
    return {};
  if (!it->second)
    throw IoError("The page function " + function + " failed.");
  return *it->second;
}

void ScriptedPageBridge::addCallback(const std::string& name, Callback callback) {
  if (m_acceptLeft) {
    if (*m_acceptLeft == 0)
      throw IoError("The page refused the callback " + name + ".");
    // After refuseRegistrationsAfter(1) the first registration lowers this to 0 and the second
    // throws. With no limit set, nothing is refused.
    --*m_acceptLeft;
  }
  m_registered.push_back(name);
  m_callbacks[name] = std::move(callback);
}

}  // namespace dw::rt::testing
