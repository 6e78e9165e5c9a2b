// A native-extension context: what the system holds of an opened native extension. It offers a
// synchronous call by function name and sends the extension's notices as events: status notices
// as `StatusReportEvent` "status" (the level holding JSON), error notices as
// `ExtensionErrorEvent` "error". Notices are queued on the loop and dispatched on later turns,
// never inside the call that caused them. Made by `ExtensionRegistry::open`.
//
// clang-format off
//   auto context = Runtime::current().extensions().open("ezo.example", "");
//   if (context) {
//     context->addEventListener(StatusReportEvent::STATUS, onStatus);
//     Value result = context->call("initialize", {true, "app"});
//   }
// clang-format on
//
// Loop thread only (the notices may come from any thread; the bridge moves them onto the loop).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/events/event_sender.h"
#include "dwkit/runtime/extensions/native_extension.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {

class ExtensionContext : public EventSender {
 public:
  // Used by ExtensionRegistry; `channel` carries the extension's notices here.
  ExtensionContext(std::string extensionId, std::string contextType,
                   std::shared_ptr<NativeExtension> extension,
                   std::shared_ptr<internal::NoticeChannel> channel);
  // Closes the notice channel: notices emitted from now on, or still queued, are dropped.
  ~ExtensionContext() override;

  const std::string& extensionId() const noexcept { return m_extensionId; }
  const std::string& contextType() const noexcept { return m_contextType; }

  // Calls `function` of the extension with `args` and gives its result. Exceptions of the
  // extension pass through. Never dispatches an event before it returns.
  Value call(const std::string& function, const std::vector<Value>& args = {});

 private:
  std::string m_extensionId;
  std::string m_contextType;
  std::shared_ptr<NativeExtension> m_extension;
  std::shared_ptr<internal::NoticeChannel> m_channel;
};

}  // namespace dw::rt
