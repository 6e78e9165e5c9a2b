// Small text helpers of the measurement subsystem's serialisers: member text forms, the
// separator rule of the record lists and query filters, and cutting a text to a number of
// characters. Not API.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement::internal {

// The text form of `value`; absent (null) gives the empty text.
std::string textForm(const rt::Value& value);

// The text form of member `name` of `record`; empty when `record` is no table or lacks it.
std::string memberText(const rt::Value& record, std::string_view name);

// Appends `entry` to `out`, putting `separator` first whenever `out` is not empty, also when
// `entry` itself is empty (so empty entries in the middle leave doubled separators and empty
// entries at the start leave no trace).
void appendSeparated(std::string& out, std::string_view entry, std::string_view separator);

// `text` cut to its first `count` characters, counted as UTF-16 code units the way the host
// language counts them; a character that would straddle the limit is left out whole.
std::string firstCharacters(std::string_view text, std::size_t count);

// `text` cut to its last `count` characters, counted as `firstCharacters` counts them; a
// character that would straddle the limit is left out whole.
std::string lastCharacters(std::string_view text, std::size_t count);

// Whether `list` (a text such as ",a,b,") holds "," `name` "," anywhere.
bool listedBetweenCommas(std::string_view list, std::string_view name);

}  // namespace dw::measurement::internal
