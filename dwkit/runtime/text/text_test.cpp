/*
 * Checks the text helpers against fixed expected strings. Most escape cases sit in tables of input
 * and output. The first table runs in both directions, so each entry must survive escaping and
 * unescaping; inputs that cannot return to their original form are asserted apart from it.
 */
#include "dwkit/runtime/text/text.h"

#include <gtest/gtest.h>

#include <memory>

namespace dw::rt {
namespace {

TEST(SubstitutePlaceholders, FillsInOrderWithAnyPrintableKind) {
  struct Printable {
    std::string toString() const { return "P"; }
  };
  // Each argument takes a different branch of textOf: character array, integer, truth value,
  // floating-point number and toString member.
  EXPECT_EQ(substitutePlaceholders("{0},{1},{2},{3},{4}", "a", 5, true, 0.5, Printable{}),
            "a,5,true,0.5,P");
  EXPECT_EQ(substitutePlaceholders("{1}{0}{1}", std::string("x"), Value(2)), "2x2");
  // One pass: an argument that holds a placeholder is not filled again.
  EXPECT_EQ(substitutePlaceholders("{0} {1}", "{1}", "y"), "{1} y");
  // Missing arguments and malformed placeholders stay.
  EXPECT_EQ(substitutePlaceholders("{0} {1} {} {x} {99999999999999999999} {", "a"),
            "a {1} {} {x} {99999999999999999999} {");
  // Both nulls must print as "null" without being dereferenced. The cast matters: a bare nullptr
  // has its own type and would not exercise the character pointer branch.
  std::shared_ptr<Printable> none;
  EXPECT_EQ(substitutePlaceholders("{0}|{1}", none, static_cast<const char*>(nullptr)),
            "null|null");
}

TEST(Escape, MatchesTheEcmaScriptFunction) {
  const struct {
    const char* plain;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {"AZaz09@*_+-./", "AZaz09@*_+-./"},
      {"a b&c=d", "a%20b%26c%3Dd"},
      {"~!'()", "%7E%21%27%28%29"},
      {"\xC3\xBC", "%FC"},                   // ü, below 256
      {"\xE2\x82\xAC", "%u20AC"},            // €
      {"\xF0\x9F\x98\x80", "%uD83D%uDE00"},  // emoji as a surrogate pair
      {"Bearer ab/c+d==", "Bearer%20ab/c+d%3D%3D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(escape(c.plain), c.escaped);
    EXPECT_EQ(unescape(c.escaped), c.plain);
  }
  // Kept out of the table because unescaping gives the three bytes of U+FFFD, not the original
  // 0xFF.
  EXPECT_EQ(escape("\xFF"), "%uFFFD");  // invalid UTF-8 byte
}

TEST(Unescape, LeavesMalformedSequencesAndReplacesLoneSurrogates) {
  // Malformed entries fail in different ways: too few digits, or a wrong digit as in "%u12G4".
  // Each must come through unchanged, with no partial decoding.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"%", "%"},
      {"%4", "%4"},
      {"%G1", "%G1"},
      {"%u12", "%u12"},
      {"%u12G4", "%u12G4"},
      {"%u004", "%u004"},
      {"%41%u0042%6a", "ABj"},
      {"%uD800", "\xEF\xBF\xBD"},
      {"%uDC00x", "\xEF\xBF\xBDx"},
      {"%uD83D%uDE00", "\xF0\x9F\x98\x80"},
      {"%25u0041", "%u0041"},  // decoded once only
      {"100%", "100%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unescape(c.in), c.out);
  }
}

TEST(EncodePathSegment, KeepsUnreservedOnly) {
  EXPECT_EQ(encodePathSegment("AZaz09-._~"), "AZaz09-._~");
  // The percent sign is itself encoded, so encoding a segment twice changes it twice.
  EXPECT_EQ(encodePathSegment("a b/c?d%"), "a%20b%2Fc%3Fd%25");
  EXPECT_EQ(encodePathSegment("\xC3\xBC"), "%C3%BC");
  EXPECT_EQ(encodePathSegment(""), "");
}

TEST(Sha256Hex, KnownVectors) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes the message leaves no room in its 64-byte block for the padding and length, so a
  // second block is needed.
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes fill 15625 blocks exactly, leaving the padding a block of its own.
  EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace dw::rt
