// The runtime's one UTF-8 decoder and its encoder. Everything in dwkit that reads UTF-8 it did
// not check itself decodes it here: the byte buffer's text (EXIF text values), the escape
// functions, the JSON writer and the single-byte text of the file stream and the CA bundle.
//
// The rule: a well-formed sequence (the shortest form of a code point up to U+10FFFF that is not
// a surrogate) decodes to its code point. Anything else decodes to U+FFFD, one for each maximal
// subpart: the longest run of bytes that starts a well-formed sequence but does not finish it,
// or else the one byte that starts none. Decoding goes on right after the replaced bytes. This
// is the practice the Unicode Standard recommends for replacement, so a text decodes to the
// same characters here as in other conforming decoders. For example:
//
// clang-format off
//   E2 82 41       U+FFFD "A"           (a cut three-byte sequence is one replacement)
//   C0 AF          U+FFFD U+FFFD        (C0 and C1 could only start overlong forms)
//   E0 80 AF       U+FFFD U+FFFD U+FFFD (E0 needs A0..BF next: 80..9F would be overlong)
//   ED A0 80       U+FFFD U+FFFD U+FFFD (ED needs 80..9F next: A0..BF would be surrogates)
//   F4 90 80 80    four U+FFFD          (F4 needs 80..8F next: more is above U+10FFFF)
//   80, F8, FF     one U+FFFD each      (they start no sequence)
// clang-format on
//
// Overlong forms, surrogates and values above U+10FFFF therefore never decode to a code point:
// no text can hide a "/" or a NUL behind an overlong form, and every well-formed part of a text
// encodes back to the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dw::rt::internal {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// One decoded sequence: its code point (U+FFFD when ill-formed), how many bytes it took (at
// least 1) and whether it was well-formed (a well-formed EF BF BD is U+FFFD too).
struct Utf8Sequence {
  char32_t codePoint;
  std::size_t length;
  bool wellFormed;
};

// Decodes the sequence that starts at `pos` of `text` by the rule above. Needs pos < text.size().
Utf8Sequence decodeUtf8Sequence(std::string_view text, std::size_t pos) noexcept;

// The code point that starts at `pos` of `text` (U+FFFD for a maximal subpart), advancing `pos`
// past the bytes it took. Needs pos < text.size().
inline char32_t decodeUtf8(std::string_view text, std::size_t& pos) noexcept {
  const Utf8Sequence sequence = decodeUtf8Sequence(text, pos);
  pos += sequence.length;
  return sequence.codePoint;
}

// Appends the UTF-8 form of `cp` (surrogates and values above U+10FFFF become U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

// `text` as single-byte "iso-8859-1" text: one byte per decoded character, "?" for a character
// beyond U+00FF (U+FFFD among them, so each maximal subpart becomes one "?").
std::string encodeLatin1(std::string_view text);

}  // namespace dw::rt::internal
