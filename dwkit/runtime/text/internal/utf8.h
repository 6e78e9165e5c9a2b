// UTF-8 decoding and encoding shared by the text helpers and the JSON encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dw::rt::internal {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point that starts at `pos` of `text` and advances `pos` past it. A byte that
// does not start a valid, shortest-form sequence (or a surrogate, or a value above U+10FFFF)
// decodes as U+FFFD and advances by one byte. Needs pos < text.size().
char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept;

// Appends the UTF-8 form of `cp` (surrogates and values above U+10FFFF become U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace dw::rt::internal
