// Strict JSON (RFC 8259) reading into Value and writing from it. Reading refuses everything the
// RFC refuses (trailing commas, comments, single quotes, leading zeros, NaN, trailing text,
// invalid UTF-8, lone surrogates in escapes) and keeps object members in their order, so a file
// that is read, changed and written again keeps unknown keys where they were.
//
// clang-format off
//   Value config = parseJson(text);    // throws JsonError on bad input
//   config.set("lastSync", 1700000000000.0);
//   std::string out = toJson(config);  // {"...":...,"lastSync":1700000000000}
// clang-format on
#pragma once

#include <string>
#include <string_view>

#include "dwkit/runtime/platform/errors.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt {

// Text that is not strict JSON, or nests deeper than MAX_JSON_DEPTH.
class JsonError : public Error {
 public:
  using Error::Error;
  const char* name() const noexcept override { return "JsonError"; }
};

inline constexpr int MAX_JSON_DEPTH = 512;

// Decodes one JSON text. Numbers become the number kind (double), as ECMAScript reads them; a
// member name that repeats keeps its first place and its last value. Throws JsonError with the
// position of the fault.
Value parseJson(std::string_view text);

// Encodes compactly, members in their order. Numbers print in the ECMAScript text form (so
// 1700000000000 stays 1700000000000), non-finite numbers as null; a text's invalid UTF-8 bytes
// are written as U+FFFD so the output is always valid JSON.
std::string toJson(const Value& value);

}  // namespace dw::rt
