/*
 * Decodes UTF-8 and manages who owns the bytes under the read cursor. `m_data` is what reads go
 * through, and it points into the buffer's own vector, into memory kept alive by `m_shared`, or
 * into a caller's memory for a view. Copying, moving and sharing therefore have to re-aim `m_data`
 * together with the owner. Reads here are checked through `require` before the position changes.
 */
#include "dwkit/runtime/files/byte_buffer.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "dwkit/runtime/text/internal/utf8.h"

namespace dw::rt {

std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Fast path: plain ASCII, the usual case for metadata.
  std::size_t pos = 0;
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
    ++pos;
  }
  std::string out(text.substr(0, pos));
  while (pos < text.size()) {
    // Once the first non-ASCII byte is met, everything after it goes through the decoder, ASCII
    // included. Each ill-formed sequence costs one replacement and skips its whole length: E2 82
    // 41 moves on by 2, then copies "A".
    const internal::Utf8Sequence sequence = internal::decodeUtf8Sequence(text, pos);
    if (sequence.wellFormed) {
      out.append(text, pos, sequence.length);
    } else {
      internal::appendUtf8(out, internal::REPLACEMENT_CHARACTER);
    }
    pos += sequence.length;
  }
  return out;
}

// `m_owned` is declared before `m_data` and `m_size`, so it is already filled when they are read
// from it.
ByteBuffer::ByteBuffer(std::vector<std::uint8_t> bytes)
    : m_owned(std::move(bytes)), m_data(m_owned.data()), m_size(m_owned.size()) {}

ByteBuffer ByteBuffer::view(std::span<const std::uint8_t> bytes) {
  ByteBuffer buffer;
  buffer.m_data = bytes.data();
  buffer.m_size = bytes.size();
  buffer.m_isView = true;
  return buffer;
}

ByteBuffer ByteBuffer::shared(std::shared_ptr<const void> owner,
                              std::span<const std::uint8_t> bytes) {
  ByteBuffer buffer;
  buffer.m_data = bytes.data();
  buffer.m_size = bytes.size();
  // Tested before `owner` is moved on the next line, which would leave it null and turn every
  // shared buffer into a view.
  buffer.m_isView = owner == nullptr;
  buffer.m_shared = std::move(owner);
  return buffer;
}

ByteBuffer ByteBuffer::shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (bytes == nullptr) {
    return ByteBuffer();
  }
  // The span is taken in its own statement because the order of evaluating call arguments isn't
  // fixed, and `bytes` could already be moved from. It points into the vector, so moving the
  // pointer doesn't disturb it.
  const std::span<const std::uint8_t> span(*bytes);
  return shared(std::move(bytes), span);
}

std::shared_ptr<const void> ByteBuffer::share() {
  if (m_isView) {
    return nullptr;
  }
  if (m_shared == nullptr) {
    // Moving the vector keeps its storage, so m_data stays valid.
    auto holder = std::make_shared<const std::vector<std::uint8_t>>(std::move(m_owned));
    // A moved-from vector has unspecified content; a fresh one makes sure later copies carry no
    // second set of bytes.
    m_owned = std::vector<std::uint8_t>();
    m_data = holder->data();
    m_shared = std::move(holder);
  }
  return m_shared;
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
    : m_owned(other.m_owned),
      m_shared(other.m_shared),
      m_data(other.m_isView || other.m_shared ? other.m_data : m_owned.data()),
      m_size(other.m_size),
      m_position(other.m_position),
      m_endian(other.m_endian),
      m_isView(other.m_isView) {}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this != &other) {
    // The copy is made first, so if allocating it throws, this buffer is unchanged.
    ByteBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept {
  *this = std::move(other);
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    m_owned = std::move(other.m_owned);
    m_shared = std::move(other.m_shared);
    // `m_shared` has already been taken over here, so it tells whether the old pointer still
    // holds; a buffer owning its bytes alone points into its new vector instead.
    m_data = other.m_isView || m_shared ? other.m_data : m_owned.data();
    m_size = other.m_size;
    m_position = other.m_position;
    m_endian = other.m_endian;
    m_isView = other.m_isView;
    // The source ends up as an empty buffer at position 0 and keeps only its byte order.
    other.m_owned.clear();
    other.m_shared.reset();
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_position = 0;
    other.m_isView = false;
  }
  return *this;
}

void ByteBuffer::throwPastEnd(std::uint64_t position, std::uint64_t count) const {
  // A count of 0 marks a failed `setPosition`, where `position` exceeds the size and the
  // subtraction below would wrap. For a read, 4 bytes wanted at position 1 of 3 reports 2 left.
  if (count == 0) {
    throw EndOfDataError("End of data: position " + std::to_string(position) +
                         " is beyond the end (" + std::to_string(m_size) + " bytes).");
  }
  throw EndOfDataError("End of data: " + std::to_string(count) + " bytes needed at position " +
                       std::to_string(position) + ", " + std::to_string(m_size - position) +
                       " left.");
}

void ByteBuffer::skip(std::uint64_t count) {
  require(count);
  m_position += count;
}

std::string ByteBuffer::readUTFBytes(std::uint64_t length) {
  return decodeUtf8(readSpan(length));
}

std::vector<std::uint8_t> ByteBuffer::readBytes(std::uint64_t length) {
  // The bounds check happens in `readSpan`, before the vector is allocated, so an oversized length
  // throws without reserving memory.
  const std::span<const std::uint8_t> s = readSpan(length);
  return {s.begin(), s.end()};
}

}  // namespace dw::rt
