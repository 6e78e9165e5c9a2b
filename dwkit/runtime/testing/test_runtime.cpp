/*
 * Members initialise in declaration order, which passes the debug output to the loop and the loop
 * to the runtime before it is installed. What install() returned is kept, and the destructor
 * installs it again.
 */
#include "dwkit/runtime/testing/test_runtime.h"

namespace dw::rt::testing {

TestRuntime::TestRuntime()
    : m_debug(std::make_shared<CapturedDebugOutput>()),
      m_loop(std::make_shared<VirtualLoop>(m_debug)),
      m_runtime(std::make_shared<Runtime>(m_loop)),
      m_previous(Runtime::install(m_runtime)) {}

TestRuntime::~TestRuntime() {
  Runtime::install(std::move(m_previous));
}

std::shared_ptr<ScriptableExtension> TestRuntime::addScriptableExtension(const std::string& id) {
  auto extension = std::make_shared<ScriptableExtension>();
  m_runtime->extensions().add(id, extension);
  return extension;
}

}  // namespace dw::rt::testing
