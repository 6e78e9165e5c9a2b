// A cursor over a block of bytes, for parsers of binary formats (the EXIF reader above all).
// It reads 8-, 16- and 32-bit integers, 32- and 64-bit reals, UTF-8 text and raw bytes at a read
// position, in a byte order that can be switched at any time. A new buffer is big-endian with its
// position at 0.
//
// clang-format off
//   dw::rt::ByteBuffer bytes = dw::rt::ByteBuffer::view(fileBytes);  // no copy
//   bytes.setEndian(dw::rt::Endian::LITTLE);
//   std::uint16_t count = bytes.readUnsignedShort();
// clang-format on
//
// Every read first checks that enough bytes are left; when they are not it throws
// `EndOfDataError` and moves nothing. Sizes, counts and positions are 64-bit, so a count read from
// a file cannot wrap around while it is checked.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

// Reading or moving past the end of a byte buffer. `name()` is "EndOfDataError".
class EndOfDataError : public Error {
 public:
  using Error::Error;
  const char* name() const noexcept override { return "EndOfDataError"; }
};

// The order of the bytes of a multi-byte value.
enum class Endian { BIG, LITTLE };

// Decodes bytes as UTF-8 by the runtime's one rule: well-formed sequences stay as they are, and
// every ill-formed one (a stray continuation byte, a truncated or overlong sequence, a
// surrogate, a code point above U+10FFFF) becomes one U+FFFD per maximal subpart, the
// replacement the Unicode Standard recommends. "E2 82 41" gives U+FFFD "A"; "C0 AF" gives two
// U+FFFD. The result is always well-formed UTF-8; NUL bytes are kept.
std::string decodeUtf8(std::span<const std::uint8_t> bytes);

class ByteBuffer {
 public:
  // An empty buffer that owns its (zero) bytes.
  ByteBuffer() = default;
  // A buffer that owns `bytes`.
  explicit ByteBuffer(std::vector<std::uint8_t> bytes);
  // A buffer that reads `bytes` in place. The caller keeps the bytes alive and unchanged for as
  // long as the buffer (or a copy of it) is used.
  static ByteBuffer view(std::span<const std::uint8_t> bytes);
  // A buffer over `bytes`, which lie inside whatever `owner` keeps alive; the buffer (and every
  // copy of it) shares ownership of `owner`. The bytes must not change while they are shared.
  // A null `owner` gives a view.
  static ByteBuffer shared(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);
  // A buffer sharing ownership of `bytes` (not copied).
  static ByteBuffer shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes);

  // Copies of a buffer that owns its bytes alone get a copy of the bytes; copies of a shared
  // buffer share the same bytes; copies of a view view the same bytes. Position and byte order
  // are copied.
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ~ByteBuffer() = default;

  // The whole content, independent of the read position.
  std::span<const std::uint8_t> bytes() const { return {m_data, static_cast<std::size_t>(m_size)}; }
  std::uint64_t length() const { return m_size; }
  // Whether the buffer owns its bytes, alone or shared (false for a view).
  bool ownsBytes() const { return !m_isView; }
  // A handle that keeps the buffer's bytes alive and unchanged, for readers that hand out views
  // into them: null for a view, which the caller keeps alive. A buffer that owns its bytes alone
  // turns into a shared one (the bytes stay where they are; later copies share them).
  std::shared_ptr<const void> share();

  std::uint64_t position() const { return m_position; }
  // Moves the read position. A position beyond the end throws EndOfDataError and moves nothing;
  // the end itself is allowed.
  void setPosition(std::uint64_t position) {
    if (position > m_size) {
      throwPastEnd(position, 0);
    }
    m_position = position;
  }
  // Bytes between the read position and the end.
  std::uint64_t bytesAvailable() const { return m_size - m_position; }
  // Throws EndOfDataError unless `count` more bytes can be read from the position.
  void require(std::uint64_t count) const {
    // m_position <= m_size always holds, so the subtraction cannot wrap.
    if (count > m_size - m_position) {
      throwPastEnd(m_position, count);
    }
  }
  // Moves the position `count` bytes on (checked like a read).
  void skip(std::uint64_t count);

  Endian endian() const { return m_endian; }
  void setEndian(Endian endian) { m_endian = endian; }

  std::uint8_t readUnsignedByte() { return *take(1); }
  std::int8_t readByte() { return static_cast<std::int8_t>(*take(1)); }
  std::uint16_t readUnsignedShort() { return load16(take(2)); }
  std::int16_t readShort() { return static_cast<std::int16_t>(load16(take(2))); }
  std::uint32_t readUnsignedInt() { return load32(take(4)); }
  std::int32_t readInt() { return static_cast<std::int32_t>(load32(take(4))); }
  float readFloat() { return std::bit_cast<float>(load32(take(4))); }
  double readDouble() { return std::bit_cast<double>(load64(take(8))); }
  // Reads `length` bytes and decodes them as UTF-8 (see decodeUtf8). NUL bytes are kept.
  std::string readUTFBytes(std::uint64_t length);
  // Reads `length` bytes into a new vector.
  std::vector<std::uint8_t> readBytes(std::uint64_t length);
  // Reads `length` bytes and returns a view of them inside this buffer: valid while the buffer's
  // bytes are.
  std::span<const std::uint8_t> readSpan(std::uint64_t length) {
    const std::uint8_t* p = take(length);
    return {p, static_cast<std::size_t>(length)};
  }

 private:
  // Throws the EndOfDataError for `count` bytes at `position` (a move there when count is 0).
  [[noreturn]] void throwPastEnd(std::uint64_t position, std::uint64_t count) const;
  const std::uint8_t* take(std::uint64_t count) {
    require(count);
    const std::uint8_t* p = m_data + m_position;
    m_position += count;
    return p;
  }
  bool swapped() const {
    return (m_endian == Endian::BIG) != (std::endian::native == std::endian::big);
  }
  std::uint16_t load16(const std::uint8_t* p) const {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return swapped() ? __builtin_bswap16(v) : v;
  }
  std::uint32_t load32(const std::uint8_t* p) const {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swapped() ? __builtin_bswap32(v) : v;
  }
  std::uint64_t load64(const std::uint8_t* p) const {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return swapped() ? __builtin_bswap64(v) : v;
  }

  std::vector<std::uint8_t> m_owned;     // the bytes, when owned alone
  std::shared_ptr<const void> m_shared;  // keeps the bytes alive, when shared
  const std::uint8_t* m_data = nullptr;
  std::uint64_t m_size = 0;
  std::uint64_t m_position = 0;
  Endian m_endian = Endian::BIG;
  bool m_isView = false;
};

}  // namespace dw::rt
