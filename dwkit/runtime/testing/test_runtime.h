// Installs a runtime for one test and restores the previous one when it goes: a virtual-time
// loop, a captured debug output, a fresh extension registry, and application and device
// information the test may set.
//
// clang-format off
//   TEST(PushNotificationExtension, Registers) {
//     dw::rt::testing::TestRuntime rt;
//     rt.device().setManufacturer("Android Linux");
//     auto ext = rt.addScriptableExtension("ezo.com.orvell.dw.PushNotification");
//     ...
//     rt.loop().advance(600000);
//     EXPECT_THAT(rt.debugLines(), ...);
//   }
// clang-format on
//
// Singletons under test must be reset by the test before the TestRuntime goes, or they keep
// services of a runtime that is no longer installed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/runtime.h"
#include "dwkit/runtime/testing/captured_debug_output.h"
#include "dwkit/runtime/testing/scriptable_extension.h"
#include "dwkit/runtime/testing/scripted_http_client.h"
#include "dwkit/runtime/testing/virtual_loop.h"

namespace dw::rt::testing {

class TestRuntime {
 public:
  TestRuntime();
  ~TestRuntime();
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  Runtime& runtime() noexcept { return *m_runtime; }
  VirtualLoop& loop() noexcept { return *m_loop; }
  CapturedDebugOutput& debug() noexcept { return *m_debug; }
  // The lines written to the debug output so far.
  std::vector<std::string> debugLines() const { return m_debug->lines(); }
  ExtensionRegistry& extensions() noexcept { return m_runtime->extensions(); }
  Application& application() noexcept { return m_runtime->application(); }
  DeviceInfo& device() noexcept { return m_runtime->device(); }

  // The runtime's HTTP client: a scripted double on the virtual loop, installed as http().
  ScriptedHttpClient& http() noexcept { return *m_http; }
  // Registers a fresh scriptable extension under `id` and gives it back.
  std::shared_ptr<ScriptableExtension> addScriptableExtension(const std::string& id);

 private:
  std::shared_ptr<CapturedDebugOutput> m_debug;
  std::shared_ptr<VirtualLoop> m_loop;
  std::shared_ptr<Runtime> m_runtime;
  std::shared_ptr<ScriptedHttpClient> m_http;
  std::shared_ptr<Runtime> m_previous;
};

}  // namespace dw::rt::testing
