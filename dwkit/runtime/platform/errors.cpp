#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

std::string stackTraceText(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) {
    return std::string(own->name()) + ": " + own->what();
  }
  return std::string("Error: ") + error.what();
}

std::string stackTraceText(const std::exception_ptr& error) {
  if (!error) {
    return {};
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return stackTraceText(e);
  } catch (...) {
    return "Error: unknown error";
  }
}

}  // namespace dw::rt
