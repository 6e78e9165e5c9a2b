/*
 * Gives modules that expose nothing by name their fallback answers.
 */
#include "dwkit/measurement/tallymeter_module.h"

namespace dw::measurement {

rt::Value TallymeterModule::member(std::string_view) const {
  return {};
}

bool TallymeterModule::hasMethod(std::string_view) const {
  return false;
}

// A subclass that overrides `hasMethod` alone lands here, so its calls give an absent value.
rt::Value TallymeterModule::callMethod(std::string_view, const rt::Value::Array&) {
  return {};
}

}  // namespace dw::measurement
