#include "dwkit/standins/testing/scripted_sync_library.h"

namespace dw::standins {

ScriptedSyncLibrary::ScriptedSyncLibrary() {
  answer("initialize", 0);
  answer("start", 0);
  answer("stop", 0);
}

std::shared_ptr<ScriptedSyncLibrary> ScriptedSyncLibrary::install(rt::ExtensionRegistry& registry) {
  auto library = std::make_shared<ScriptedSyncLibrary>();
  registry.add(EXTENSION_ID, library);
  return library;
}

void ScriptedSyncLibrary::sendStatus(std::string code, std::string level) const {
  emitStatus(std::move(code), std::move(level));
}

}  // namespace dw::standins
