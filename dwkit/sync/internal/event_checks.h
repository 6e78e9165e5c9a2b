// Argument checks shared by the engine's and the files' error events.
#pragma once

#include <string>

namespace dw::sync::internal {

// Throws InvalidArgumentError "Error code is null." for code 0, then "Message is null." for an
// empty message.
void checkErrorFields(int code, const std::string& message);

}  // namespace dw::sync::internal
