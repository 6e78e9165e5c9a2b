#include "dwkit/runtime/files/byte_buffer.h"

#include <cstring>
#include <utility>

namespace dw::rt {

namespace {

void appendReplacement(std::string& out) {
  out.append("\xEF\xBF\xBD");
}

// Length of the valid UTF-8 sequence at `p` (at most `left` bytes), or 0 when the bytes there do
// not start one. On 0, `*invalid` is the length of the maximal invalid subpart to replace.
std::size_t validSequence(const std::uint8_t* p, std::size_t left, std::size_t* invalid) {
  const std::uint8_t b0 = p[0];
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0)
      lo = 0xA0;  // no overlong forms
    if (b0 == 0xED)
      hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0)
      lo = 0x90;  // no overlong forms
    if (b0 == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *invalid = 1;
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    const std::uint8_t min = i == 1 ? lo : 0x80;
    const std::uint8_t max = i == 1 ? hi : 0xBF;
    if (i >= left || p[i] < min || p[i] > max) {
      *invalid = i;
      return 0;
    }
  }
  return need;
}

}  // namespace

std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  // Fast path: plain ASCII, the usual case for metadata.
  std::size_t i = 0;
  while (i < n && p[i] < 0x80) {
    ++i;
  }
  std::string out(reinterpret_cast<const char*>(p), i);
  while (i < n) {
    if (p[i] < 0x80) {
      out.push_back(static_cast<char>(p[i]));
      ++i;
      continue;
    }
    std::size_t invalid = 0;
    const std::size_t len = validSequence(p + i, n - i, &invalid);
    if (len == 0) {
      appendReplacement(out);
      i += invalid;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
  return out;
}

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
  buffer.m_isView = owner == nullptr;
  buffer.m_shared = std::move(owner);
  return buffer;
}

ByteBuffer ByteBuffer::shared(std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (bytes == nullptr) {
    return ByteBuffer();
  }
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
    ByteBuffer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_owned(std::move(other.m_owned)),
      m_shared(std::move(other.m_shared)),
      m_data(other.m_isView || m_shared ? other.m_data : m_owned.data()),
      m_size(other.m_size),
      m_position(other.m_position),
      m_endian(other.m_endian),
      m_isView(other.m_isView) {
  other.m_owned.clear();
  other.m_shared.reset();
  other.m_data = nullptr;
  other.m_size = 0;
  other.m_position = 0;
  other.m_isView = false;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    m_owned = std::move(other.m_owned);
    m_shared = std::move(other.m_shared);
    m_data = other.m_isView || m_shared ? other.m_data : m_owned.data();
    m_size = other.m_size;
    m_position = other.m_position;
    m_endian = other.m_endian;
    m_isView = other.m_isView;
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
  const std::span<const std::uint8_t> s = readSpan(length);
  return {s.begin(), s.end()};
}

}  // namespace dw::rt
