/*
 * Runs one table of byte sequences through the decoder and then through the text functions that
 * must agree with it. The first test walks an entry sequence by sequence and checks lengths,
 * well-formedness and code points. The second encodes the same expected code points and compares
 * the results of the other functions with them, so a case added to the table is covered by both
 * tests.
 */
#include "dwkit/runtime/text/internal/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "dwkit/runtime/files/byte_buffer.h"
#include "dwkit/runtime/text/json.h"
#include "dwkit/runtime/text/text.h"
#include "dwkit/runtime/text/value.h"

namespace dw::rt::internal {
namespace {

// One R in a table row stands for one replaced maximal subpart, so the number of them is checked
// too.
constexpr char32_t R = REPLACEMENT_CHARACTER;

// `bytes` and `decoded` are strings with a length because a case may contain NUL. Such a case must
// pass the length explicitly, or the literal would end at the NUL. `what` only labels failures.
struct Case {
  const char* what;
  std::string bytes;
  std::u32string decoded;
};

// Byte sequences on both sides of every boundary of the rule, and the code points they decode to.
const Case CASES[] = {
    {"ASCII", "a/\x7F", U"a/\x7F"},
    {"NUL is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    {"two bytes, lowest", "\xC2\x80", U"\u0080"},
    {"two bytes, highest", "\xDF\xBF", U"\u07FF"},
    {"three bytes, lowest", "\xE0\xA0\x80", U"\u0800"},
    {"three bytes, below the surrogates", "\xED\x9F\xBF", U"\uD7FF"},
    {"three bytes, above the surrogates", "\xEE\x80\x80", U"\uE000"},
    {"a real U+FFFD", "\xEF\xBF\xBD", U"\uFFFD"},
    {"four bytes, lowest", "\xF0\x90\x80\x80", U"\U00010000"},
    {"four bytes, U+10FFFF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
    {"mixed", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u00E9\u20AC\U0001F600"},
    {"overlong NUL", "\xC0\x80", {R, R}},
    {"overlong slash", "\xC0\xAF", {R, R}},
    {"overlong two-byte, highest", "\xC1\xBF", {R, R}},
    {"overlong three-byte slash", "\xE0\x80\xAF", {R, R, R}},
    {"overlong three-byte, highest", "\xE0\x9F\xBF", {R, R, R}},
    {"overlong four-byte slash", "\xF0\x80\x80\xAF", {R, R, R, R}},
    {"overlong four-byte, highest", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
    {"lowest surrogate", "\xED\xA0\x80", {R, R, R}},
    {"highest surrogate", "\xED\xBF\xBF", {R, R, R}},
    {"surrogate pair in three-byte forms", "\xED\xA0\xBD\xED\xB8\x80", {R, R, R, R, R, R}},
    {"just above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
    {"lead byte F5", "\xF5\x80\x80\x80", {R, R, R, R}},
    {"five-byte form", "\xF8\x88\x80\x80\x80", {R, R, R, R, R}},
    {"FE and FF", "\xFE\xFF", {R, R}},
    {"stray continuation bytes", "\x80\xBF", {R, R}},
    {"continuation after a whole sequence", "\xC3\xA9\xA9", {0xE9, R}},
    {"two-byte cut at the end", "a\xC3", {'a', R}},
    {"three-byte cut at the end", "\xE2\x82", {R}},
    {"four-byte cut at the end", "\xF0\x9F\x98", {R}},
    {"three-byte cut before ASCII", "\xE2\x82x", {R, 'x'}},
    {"four-byte cut before ASCII", "\xF0\x9F\x98x", {R, 'x'}},
    {"cut by another lead byte", "\xE2\x82\xC3\xA9", {R, 0xE9}},
    {"continuation missing in the middle", "\xE2x\x82", {R, 'x', R}},
    // The example of maximal subparts that the Unicode Standard gives.
    {"standard example",
     "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     {'a', R, R, R, 'b', R, 'c', R, R, 'd'}},
};

// Goes through appendUtf8, so the round trip in the first test checks the encoder against the
// decoder as well.
std::string utf8Of(const std::u32string& codePoints) {
  std::string out;
  for (char32_t cp : codePoints) {
    appendUtf8(out, cp);
  }
  return out;
}

TEST(Utf8, DecodesByMaximalSubparts) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    std::u32string decoded;
    for (std::size_t pos = 0; pos < c.bytes.size();) {
      const Utf8Sequence sequence = decodeUtf8Sequence(c.bytes, pos);
      // These two stop the test at once: a length of 0 would loop for ever, and one beyond the
      // remaining bytes would carry pos past the end.
      ASSERT_GE(sequence.length, 1u);
      ASSERT_LE(sequence.length, c.bytes.size() - pos);
      if (sequence.wellFormed) {
        // A well-formed sequence is exactly the encoding of what it decodes to.
        EXPECT_EQ(utf8Of({sequence.codePoint}), c.bytes.substr(pos, sequence.length));
      } else {
        EXPECT_EQ(sequence.codePoint, R);
      }
      // For E2 82 "x" the first step gives R with length 2 and the second gives "x" with length 1,
      // so pos ends at 3.
      decoded.push_back(sequence.codePoint);
      pos += sequence.length;
    }
    EXPECT_EQ(decoded, c.decoded);
  }
}

TEST(Utf8, EveryTextFormFollowsTheDecoder) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    const std::string expected = utf8Of(c.decoded);
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
    // The rt:: is needed: inside this namespace the plain name finds the internal decodeUtf8,
    // which takes a position. The expected text holds EF BF BD wherever a subpart was replaced.
    EXPECT_EQ(rt::decodeUtf8(std::span<const std::uint8_t>(data, c.bytes.size())), expected);

    // Derived from the expected code points, not from the input: U+00E9 stays the single byte E9,
    // while U+20AC and R lie above FF and become "?".
    std::string latin1;
    for (char32_t cp : c.decoded) {
      latin1.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
    }
    EXPECT_EQ(encodeLatin1(c.bytes), latin1);

    // The escape functions and the JSON writer see the same characters.
    EXPECT_EQ(escape(c.bytes), escape(expected));
    // `expected` is well-formed, so equal output shows that ill-formed input is written as if the
    // replacement characters had been in the text from the start.
    EXPECT_EQ(toJson(Value(c.bytes)), toJson(Value(expected)));
  }
}

}  // namespace
}  // namespace dw::rt::internal
