// The side of the native-extension bridge that an extension implementation sees (the stand-in
// native sync library, the stand-in native push extension, the scriptable test extension).
// An implementation answers synchronous calls and, from any thread and at any time, emits status
// and error notices through the `ExtensionNotifier` it is given when a context opens on it. The
// bridge queues each notice on the loop and dispatches it on the context on a later turn, never
// inside the call that caused it; a notice emitted after the context is gone is dropped.
//
// clang-format off
//   class MyExtension : public NativeExtension {
//     void opened(const std::string&, ExtensionNotifier notifier) override {
//       m_notifier = notifier;
//     }
//     Value call(const std::string& fn, const std::vector<Value>& args) override {
//       m_notifier.status("Job", R"({"code":1})");  // arrives after the call returned
//       return 0;
//     }
//   };
// clang-format on
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/text/value.h"

namespace dw::rt {

namespace internal {
struct NoticeChannel;
}

// A handle for emitting notices to one context. Cheap to copy; safe from any thread; outlives
// its context harmlessly (its notices are then dropped). A default-made notifier drops all.
class ExtensionNotifier {
 public:
  ExtensionNotifier() = default;
  explicit ExtensionNotifier(std::shared_ptr<internal::NoticeChannel> channel);

  // Queues a `StatusReportEvent` "status" with `code` and `level` (JSON by convention).
  void status(std::string code, std::string level) const;
  // Queues an `ExtensionErrorEvent` "error" with `text`.
  void error(std::string text) const;
  // Whether the context is still open.
  bool connected() const;

 private:
  std::shared_ptr<internal::NoticeChannel> m_channel;
};

class NativeExtension {
 public:
  virtual ~NativeExtension() = default;

  // Called on the loop thread each time a context is opened on this extension, before `open`
  // returns; the last opened context is the one a single-context extension should notify.
  virtual void opened(const std::string& contextType, ExtensionNotifier notifier) {
    (void)contextType;
    (void)notifier;
  }

  // Handles one synchronous call by function name with positional arguments and gives one
  // result (null for none). May throw; the error reaches the caller of the context's `call`.
  virtual Value call(const std::string& function, const std::vector<Value>& args) = 0;
};

}  // namespace dw::rt
