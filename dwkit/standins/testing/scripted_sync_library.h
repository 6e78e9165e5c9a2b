// The stand-in native sync library for tests: a scriptable extension (every call recorded with
// its typed arguments, answers scripted per function) that also emits the library's notices.
// "initialize", "start" and "stop" answer RET_OK (0) until scripted otherwise; every other
// function answers null until scripted.
//
// clang-format off
//   dw::rt::testing::TestRuntime rt;
//   auto library = dw::standins::ScriptedSyncLibrary::install(rt.extensions());
//   library->answerWith("start", [&](const std::vector<dw::rt::Value>&) {
//     library->emitJobStarted();   // delivered on a later loop turn
//     return dw::rt::Value(0);
//   });
//   ... code under test calls the bridge ...
//   rt.loop().runUntilIdle();
//   EXPECT_EQ(library->callsTo("start").size(), 1u);
// clang-format on
//
// Notices go to the context opened last. Test-only (library dw_standins_testing).
#pragma once

#include <memory>

#include "dwkit/runtime/extensions/extension_registry.h"
#include "dwkit/runtime/testing/scriptable_extension.h"
#include "dwkit/standins/sync_library_notices.h"

namespace dw::standins {

class ScriptedSyncLibrary : public rt::testing::ScriptableExtension, public SyncLibraryNotices {
 public:
  ScriptedSyncLibrary();

  // Makes a scripted library and registers it in `registry` under EXTENSION_ID.
  static std::shared_ptr<ScriptedSyncLibrary> install(rt::ExtensionRegistry& registry);

 protected:
  void sendStatus(std::string code, std::string level) const override;
};

}  // namespace dw::standins
