// The process-wide set of platform services: the loop, the native-extension registry, the
// application object, device information, the debug output and the HTTP client. The host builds
// one at start-up and installs it; the system's singletons find their services through
// `Runtime::current()`. Tests install a `testing::TestRuntime` for one test instead.
//
// clang-format off
//   auto loop = std::make_shared<dw::rt::UvLoop>();
//   dw::rt::Runtime::install(std::make_shared<dw::rt::Runtime>(loop));
//   dw::rt::Runtime::current().device().setManufacturer("Android Linux");
//   loop->run();
// clang-format on
//
// Install and uninstall on the loop thread while no loop callback runs. The services are for
// the loop thread unless their own header says otherwise.
#pragma once

#include <memory>

#include "dwkit/runtime/platform/application.h"
#include "dwkit/runtime/platform/debug_output.h"
#include "dwkit/runtime/platform/device_info.h"
#include "dwkit/runtime/extensions/extension_registry.h"
#include "dwkit/runtime/loop/loop.h"

namespace dw::rt {

// Defined by the HTTP layer in dwkit/runtime/net/http_client.h.
class HttpClient;
// Defined in dwkit/runtime/display/page_bridge.h.
class PageBridge;

class Runtime {
 public:
  // Services around `loop` (required: null throws InvalidArgumentError); the debug output is
  // the loop's. The HTTP slot starts empty.
  explicit Runtime(std::shared_ptr<Loop> loop);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The installed runtime; throws InvalidOperationError "No runtime is installed." when none is.
  static Runtime& current();
  // Whether a runtime is installed.
  static bool isInstalled() noexcept;
  // Installs `runtime` as the current one (null uninstalls) and gives back the one it replaces.
  static std::shared_ptr<Runtime> install(std::shared_ptr<Runtime> runtime);

  Loop& loop() const noexcept { return *m_loop; }
  ExtensionRegistry& extensions() noexcept { return m_extensions; }
  Application& application() noexcept { return *m_application; }
  DeviceInfo& device() noexcept { return m_device; }
  DebugOutput& debug() const noexcept { return m_loop->debug(); }

  // The HTTP client; null until the host sets one.
  const std::shared_ptr<HttpClient>& http() const noexcept { return m_http; }
  void setHttp(std::shared_ptr<HttpClient> client) { m_http = std::move(client); }

  // The web-page bridge; null (absent, as on a phone) until a host that runs in a page sets one.
  const std::shared_ptr<PageBridge>& pageBridge() const noexcept { return m_pageBridge; }
  void setPageBridge(std::shared_ptr<PageBridge> bridge) { m_pageBridge = std::move(bridge); }

 private:
  std::shared_ptr<Loop> m_loop;
  ExtensionRegistry m_extensions;
  std::shared_ptr<Application> m_application;
  DeviceInfo m_device;
  std::shared_ptr<HttpClient> m_http;
  std::shared_ptr<PageBridge> m_pageBridge;
};

}  // namespace dw::rt
