// A native extension for tests: it records every call with its function name and typed
// arguments, answers from a script per function (a fixed Value or a callback; unscripted
// functions answer null), and emits status and error notices on demand.
//
// clang-format off
//   dw::rt::testing::TestRuntime rt;
//   auto ext = rt.addScriptableExtension("ezo.com.orvell.dw.PushNotification");
//   ext->answer("getNetworkState", 1);
//   ext->answerWith("register", [&](const std::vector<Value>& args) {
//     ext->emitStatus("", R"({"response":{"event_code":1}})");  // delivered on a later turn
//     return Value(2);
//   });
//   ... code under test opens the context and calls ...
//   rt.loop().runUntilIdle();                       // deliver the queued notices
//   EXPECT_EQ(ext->callsTo("register").size(), 1u);
// clang-format on
//
// Notices go to the context opened last. Calls and scripts are for the loop thread; the
// emit functions may be used from any thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dwkit/runtime/extensions/native_extension.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt::testing {

// One recorded call.
struct ExtensionCall {
  std::string function;
  std::vector<Value> args;
};

class ScriptableExtension : public NativeExtension {
 public:
  using Answer = std::function<Value(const std::vector<Value>& args)>;

  // Calls of `function` answer `result` from now on.
  void answer(const std::string& function, Value result);
  // Calls of `function` answer what `script` gives for their arguments (it may emit notices,
  // record state or throw; a throw reaches the caller of the context's `call`).
  void answerWith(const std::string& function, Answer script);

  // Every call so far, oldest first.
  const std::vector<ExtensionCall>& calls() const noexcept { return m_calls; }
  // The calls of `function` so far, oldest first.
  std::vector<ExtensionCall> callsTo(const std::string& function) const;
  void clearCalls() { m_calls.clear(); }

  // Queues a status notice (`level` usually JSON) on the context opened last.
  void emitStatus(std::string code, std::string level) const;
  // Queues an error notice on the context opened last.
  void emitError(std::string text) const;

  // How many contexts were opened on this extension, and the context type of the last.
  int openCount() const noexcept { return m_openCount; }
  const std::string& lastContextType() const noexcept { return m_lastContextType; }

  void opened(const std::string& contextType, ExtensionNotifier notifier) override;
  Value call(const std::string& function, const std::vector<Value>& args) override;

 private:
  std::map<std::string, Answer> m_scripts;
  std::vector<ExtensionCall> m_calls;
  int m_openCount = 0;
  std::string m_lastContextType;
  mutable std::mutex m_notifierMutex;
  ExtensionNotifier m_notifier;
};

}  // namespace dw::rt::testing
