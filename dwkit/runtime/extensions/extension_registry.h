// The registry of native extensions by identifier, owned by the `Runtime`. The host (or a test)
// adds extension implementations; the system opens them by identifier and context type.
//
// clang-format off
//   registry.add("ezo.com.example.Ext", std::make_shared<MyExtension>());
//   std::shared_ptr<ExtensionContext> context = registry.open("ezo.com.example.Ext", "");
// clang-format on
//
// Loop thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "dwkit/runtime/extensions/extension_context.h"
#include "dwkit/runtime/loop/loop.h"
#include "dwkit/runtime/extensions/native_extension.h"

namespace dw::rt {

class ExtensionRegistry {
 public:
  // Notices of opened contexts are queued on `loop`, which must outlive the registry's contexts.
  explicit ExtensionRegistry(Loop& loop);

  // Registers `extension` under `id`, replacing an earlier one (contexts already open keep
  // theirs). A null extension throws InvalidArgumentError.
  void add(const std::string& id, std::shared_ptr<NativeExtension> extension);
  // Unregisters `id`; true when it was registered. Open contexts keep their extension.
  bool remove(const std::string& id);
  bool has(const std::string& id) const;

  // Opens a new context on the extension registered under `id`, telling the extension through
  // `NativeExtension::opened`; null when no extension has that id.
  std::shared_ptr<ExtensionContext> open(const std::string& id, const std::string& contextType);

 private:
  Loop& m_loop;
  std::map<std::string, std::shared_ptr<NativeExtension>> m_extensions;
};

}  // namespace dw::rt
