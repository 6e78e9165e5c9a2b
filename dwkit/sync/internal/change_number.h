// Reads the number out of a revision keyword such as "$Change: 26956 $": the text before and
// after the first run of decimal digits is dropped and the digits are read as an unsigned
// number. A text without digits gives 0. Digits beyond what 32 bits hold throw
// InvalidArgumentError (at compile time this refuses to build).
#pragma once

#include <cstdint>
#include <string_view>

#include "dwkit/runtime/platform/errors.h"

namespace dw::sync::internal {

constexpr std::uint32_t changeNumber(std::string_view keyword) {
  std::size_t at = 0;
  while (at < keyword.size() && (keyword[at] < '0' || keyword[at] > '9')) {
    ++at;
  }
  std::uint64_t value = 0;
  for (; at < keyword.size() && keyword[at] >= '0' && keyword[at] <= '9'; ++at) {
    value = value * 10 + static_cast<std::uint64_t>(keyword[at] - '0');
    if (value > UINT32_MAX) {
      throw rt::InvalidArgumentError("Change number is too large.");
    }
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace dw::sync::internal
