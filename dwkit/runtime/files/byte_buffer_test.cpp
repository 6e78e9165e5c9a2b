/*
 * Checks the byte buffer by reading small literal byte blocks through it. The tests cover integer
 * and real reads in both byte orders, the rule that a failed read leaves the position alone, UTF-8
 * replacement, and who owns the bytes after sharing, copying and moving. Addresses from
 * `bytes().data()` are compared to tell a copy of the bytes from a second buffer over the same
 * ones.
 */
#include "dwkit/runtime/files/byte_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace dw::rt {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteBuffer, NewBufferIsBigEndianAtZero) {
  ByteBuffer owned(Bytes{1, 2});
  EXPECT_EQ(owned.endian(), Endian::BIG);
  EXPECT_EQ(owned.position(), 0u);
  EXPECT_EQ(owned.length(), 2u);
  EXPECT_TRUE(owned.ownsBytes());
  const Bytes bytes{1, 2};
  ByteBuffer view = ByteBuffer::view(bytes);
  EXPECT_FALSE(view.ownsBytes());
  // The same address shows that a view reads the caller's bytes in place.
  EXPECT_EQ(view.bytes().data(), bytes.data());
  EXPECT_EQ(view.endian(), Endian::BIG);
}

TEST(ByteBuffer, ReadsEveryWidthInBothOrders) {
  // The same values written big-endian and little-endian.
  const Bytes big{0xFE, 0x12, 0x34, 0x80, 0x00, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0xFE,
                  0x3F, 0xC0, 0x00, 0x00, 0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};
  const Bytes little{0xFE, 0x34, 0x12, 0x00, 0x80, 0xEF, 0xBE, 0xAD, 0xDE, 0xFE, 0xFF, 0xFF, 0xFF,
                     0x00, 0x00, 0xC0, 0x3F, 0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0xC0};
  // Whatever the byte order of the host, one of the two passes must swap and the other must not,
  // so both branches of the loaders run.
  for (const Endian endian : {Endian::BIG, Endian::LITTLE}) {
    SCOPED_TRACE(endian == Endian::BIG ? "big" : "little");
    ByteBuffer b = ByteBuffer::view(endian == Endian::BIG ? big : little);
    b.setEndian(endian);
    EXPECT_EQ(b.readUnsignedByte(), 0xFE);
    // Goes back to read the same byte as signed: 0xFE is 254 unsigned and 254 - 256 = -2 signed.
    b.setPosition(0);
    EXPECT_EQ(b.readByte(), -2);
    EXPECT_EQ(b.readUnsignedShort(), 0x1234);
    // 0x8000 is the lowest 16-bit value, so a missing sign conversion would show as 32768.
    EXPECT_EQ(b.readShort(), -32768);
    // The position is already 5 after one byte and two shorts (1 + 2 + 2); setting it pins the
    // integers to their offset whatever is read before them.
    b.setPosition(5);
    EXPECT_EQ(b.readUnsignedInt(), 0xDEADBEEFu);
    EXPECT_EQ(b.readInt(), -2);
    // 1.5 has an exact binary form, 0x3FC00000, so comparing for equality is sound.
    EXPECT_EQ(b.readFloat(), 1.5f);
    EXPECT_EQ(b.readDouble(), -3.141592653589793);
    // The widths add up to the whole block: 1 + 2 + 2 + 4 + 4 + 4 + 8 = 25 bytes.
    EXPECT_EQ(b.bytesAvailable(), 0u);
  }
}

TEST(ByteBuffer, EndOfDataThrowsAndMovesNothing) {
  const Bytes bytes{1, 2, 3};
  ByteBuffer b = ByteBuffer::view(bytes);
  // Two bytes remain from here, so every read below asks for more than is left, by as little as
  // one byte.
  b.setPosition(1);
  EXPECT_THROW(b.readUnsignedInt(), EndOfDataError);
  EXPECT_THROW(b.readDouble(), EndOfDataError);
  EXPECT_THROW(b.readFloat(), EndOfDataError);
  EXPECT_THROW(b.readInt(), EndOfDataError);
  EXPECT_THROW(b.readBytes(3), EndOfDataError);
  EXPECT_THROW(b.readUTFBytes(3), EndOfDataError);
  EXPECT_THROW(b.skip(3), EndOfDataError);
  EXPECT_EQ(b.position(), 1u);
  // Reading the two remaining bytes proves that none of the failures moved the position or used up
  // data.
  EXPECT_EQ(b.readUnsignedShort(), 0x0203);
  EXPECT_THROW(b.readUnsignedByte(), EndOfDataError);
  EXPECT_THROW(b.readByte(), EndOfDataError);
  EXPECT_EQ(b.position(), 3u);

  // Huge counts never wrap around the check and never allocate.
  b.setPosition(1);
  // Adding this count to position 1 would wrap to 0 and look valid; `require` compares it with the
  // 2 bytes left instead.
  EXPECT_THROW(b.readBytes(std::numeric_limits<std::uint64_t>::max()), EndOfDataError);
  EXPECT_THROW(b.readSpan(0xFFFFFFFFull), EndOfDataError);
  EXPECT_THROW(b.require(std::numeric_limits<std::uint64_t>::max() - 0), EndOfDataError);
  EXPECT_EQ(b.position(), 1u);

  // The end itself is a valid position; beyond it is not.
  b.setPosition(3);
  EXPECT_THROW(b.setPosition(4), EndOfDataError);
  EXPECT_THROW(b.setPosition(std::numeric_limits<std::uint64_t>::max()), EndOfDataError);
  EXPECT_EQ(b.position(), 3u);
  // Asking for nothing at the end is allowed, since 0 is not more than the 0 bytes left.
  EXPECT_TRUE(b.readBytes(0).empty());

  // Caught as the base `Error`, so the check goes through the virtual `name()`. `FAIL()` returns
  // from the test, so it can't be mistaken for the expected exception.
  try {
    b.readUnsignedByte();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.name(), "EndOfDataError");
  }
}

TEST(ByteBuffer, TextAndRawBytes) {
  const Bytes bytes{'a', 'b', 0, 'c', 0xC3, 0xA9, 9};
  ByteBuffer b = ByteBuffer::view(bytes);
  // The length counts bytes, not characters: C3 A9 is one character in two bytes. The expected
  // string needs its explicit size because the constructor without one would stop at the NUL.
  EXPECT_EQ(b.readUTFBytes(6), std::string("ab\0c\xC3\xA9", 6));
  EXPECT_EQ(b.readBytes(1), Bytes{9});
  b.setPosition(0);
  EXPECT_EQ(b.readSpan(2).data(), bytes.data());
}

TEST(ByteBuffer, InvalidUtf8BecomesReplacementCharacters) {
  // The UTF-8 encoding of U+FFFD.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    Bytes in;
    std::string out;
  };
  // The number of replacements depends on how far a sequence could still have become valid. E2 82
  // is a proper start, so cutting it gives one. After E0 the byte 80 is not allowed, so E0, 80 and
  // AF each count alone and give three; ED A0 and F4 90 break at the second byte in the same way.
  const Case cases[] = {
      {{0x80}, fffd},                                            // stray continuation
      {{'a', 0xC3}, "a" + fffd},                                 // truncated at the end
      {{0xC0, 0xAF}, fffd + fffd},                               // overlong two-byte form
      {{0xE0, 0x80, 0xAF}, fffd + fffd + fffd},                  // overlong three-byte form
      {{0xED, 0xA0, 0x80}, fffd + fffd + fffd},                  // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, fffd + fffd + fffd + fffd},     // above U+10FFFF
      {{0xE2, 0x82, 'x'}, fffd + "x"},                           // cut three-byte sequence
      {{0xFF, 'z'}, fffd + "z"},                                 // never valid
      {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},            // valid four-byte sequence
      {{0xE2, 0x82, 0xAC, 0xC3, 0xA9}, "\xE2\x82\xAC\xC3\xA9"},  // valid mixed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    ByteBuffer b(c.in);
    EXPECT_EQ(b.readUTFBytes(c.in.size()), c.out);
  }
}

TEST(ByteBuffer, SharedBytes) {
  // An owning buffer turns shared in place: same bytes, and copies share them from then on.
  ByteBuffer owned(std::vector<std::uint8_t>{1, 2, 3, 4});
  const std::uint8_t* before = owned.bytes().data();
  std::shared_ptr<const void> handle = owned.share();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(owned.bytes().data(), before);
  // Sharing again returns the handle made the first time, without wrapping the bytes anew.
  EXPECT_EQ(owned.share(), handle);
  const ByteBuffer copy = owned;
  EXPECT_TRUE(copy.ownsBytes());
  // The copy was taken after `share()`, so it points at the same bytes; a copy of an unshared
  // buffer gets its own.
  EXPECT_EQ(copy.bytes().data(), before);

  // A slice keeps its owner alive after every other holder has gone.
  ByteBuffer slice = ByteBuffer::shared(handle, owned.bytes().subspan(1, 2));
  handle.reset();
  owned = ByteBuffer();
  EXPECT_TRUE(slice.ownsBytes());
  EXPECT_EQ(slice.length(), 2u);
  // The slice covers {2, 3} and starts with its own position 0 and big-endian order, whatever the
  // buffer it was cut from had set.
  EXPECT_EQ(slice.readUnsignedShort(), 0x0203);

  const std::uint8_t raw[] = {9};
  ByteBuffer view = ByteBuffer::view(raw);
  EXPECT_EQ(view.share(), nullptr);
  // Without an owner there is nothing to keep the bytes alive, so the result counts as a view.
  EXPECT_FALSE(ByteBuffer::shared(nullptr, raw).ownsBytes());
  const ByteBuffer fromVector =
      ByteBuffer::shared(std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t{7}));
  EXPECT_EQ(fromVector.length(), 3u);
  EXPECT_TRUE(fromVector.ownsBytes());
}

TEST(ByteBuffer, CopiesKeepOwnershipAndPosition) {
  ByteBuffer owned(Bytes{1, 2, 3, 4});
  owned.setEndian(Endian::LITTLE);
  owned.setPosition(2);
  ByteBuffer copy = owned;
  EXPECT_TRUE(copy.ownsBytes());
  EXPECT_NE(copy.bytes().data(), owned.bytes().data());
  // Reading bytes 3 and 4 as 0x0403 shows that both the position 2 and the little-endian order
  // were copied.
  EXPECT_EQ(copy.readUnsignedShort(), 0x0403);
  ByteBuffer moved = std::move(copy);
  // 4 is where the read above left `copy`, so the move carries the current position along.
  EXPECT_EQ(moved.position(), 4u);
  EXPECT_EQ(moved.length(), 4u);

  const Bytes bytes{5, 6};
  ByteBuffer view = ByteBuffer::view(bytes);
  ByteBuffer viewCopy = view;
  // Copying a view copies no bytes and gives no ownership: the caller's vector must outlive both.
  EXPECT_FALSE(viewCopy.ownsBytes());
  EXPECT_EQ(viewCopy.bytes().data(), bytes.data());
}

}  // namespace
}  // namespace dw::rt
