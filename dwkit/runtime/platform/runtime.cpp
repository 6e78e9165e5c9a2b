#include "dwkit/runtime/platform/runtime.h"

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

namespace {

std::shared_ptr<Loop> requireLoop(std::shared_ptr<Loop> loop) {
  if (!loop) {
    throw InvalidArgumentError("Runtime loop is null.");
  }
  return loop;
}

std::shared_ptr<Runtime>& installed() {
  static std::shared_ptr<Runtime> s_current;
  return s_current;
}

}  // namespace

Runtime::Runtime(std::shared_ptr<Loop> loop)
    : m_loop(requireLoop(std::move(loop))),
      m_extensions(*m_loop),
      m_application(std::make_shared<Application>(*m_loop)) {}

Runtime::~Runtime() = default;

Runtime& Runtime::current() {
  if (!installed()) {
    throw InvalidOperationError("No runtime is installed.");
  }
  return *installed();
}

bool Runtime::isInstalled() noexcept {
  return installed() != nullptr;
}

std::shared_ptr<Runtime> Runtime::install(std::shared_ptr<Runtime> runtime) {
  std::shared_ptr<Runtime> previous = std::move(installed());
  installed() = std::move(runtime);
  return previous;
}

}  // namespace dw::rt
