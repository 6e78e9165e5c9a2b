// Number and text readings of the media module: values come from the app, the host's call
// bridge and remote configuration as texts or numbers alike. Not API.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dwkit/runtime/text/value.h"

namespace dw::measurement::internal {

// The decimal number at the start of `text` (after blanks; an optional sign, digits, a fraction
// and an exponent), or NaN when it does not begin with one.
double leadingDecimal(std::string_view text);

// The whole number at the start of `text`, or NaN when it does not begin with digits.
double leadingInteger(std::string_view text);

// A number for `value`: numbers as they are, texts read with `leadingDecimal`, truth values as
// 1 or 0, anything else NaN.
double numberOf(const rt::Value& value);

// Whole seconds of a playhead value: its integer part (toward zero), as text.
std::string wholeSeconds(double seconds);

}  // namespace dw::measurement::internal
