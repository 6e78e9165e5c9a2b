// Reading what the native push extension hands back: call results and the JSON of its status
// notices. Both come from outside the system and are untrusted: nothing here throws on a value
// of the wrong kind or a malformed notice; it says what it found instead.
//
// clang-format off
//   std::int64_t result = internal::integerOf(context.call("register", args));
//   if (std::optional<StatusNotice> notice = internal::readStatusNotice(event.level())) ...
// clang-format on
//
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dwkit/runtime/text/value.h"

namespace dw::push::internal {

// The integer in `value`: an integer, or a whole floating-point number in the exactly
// representable range; with `textCounts`, also a text holding a decimal integer. Anything else
// (null included) counts as 0.
std::int64_t integerOf(const rt::Value& value, bool textCounts = false);

// The text in `value`; anything that is not a text is unset.
std::optional<std::string> textOf(const rt::Value& value);

// One status notice of the native push extension, read from its level:
// {"response":{"event_code":N,"registration_id":"...","error":"..."}}.
struct StatusNotice {
  std::int64_t eventCode = 0;                 // 0 when missing or not a number
  std::optional<std::string> registrationId;  // unset unless a text
  std::optional<std::string> error;           // unset unless a text
};

// The notice in `level`, or nothing when the level is not strict JSON or holds no "response"
// object (such a notice is dropped). "event_code" may be a number or a numeric text.
std::optional<StatusNotice> readStatusNotice(std::string_view level);

}  // namespace dw::push::internal
