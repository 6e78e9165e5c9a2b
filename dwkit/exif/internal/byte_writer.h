// Builds small EXIF and TIFF byte blocks in either byte order, for tests of the parser.
//
// clang-format off
//   ByteWriter w(dw::rt::Endian::LITTLE);
//   w.u16(1).u16(0x9209).u16(3).u32(1).u16(0).u16(0);
// clang-format on
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "dwkit/runtime/files/byte_buffer.h"

namespace dw::exif::internal {

class ByteWriter {
 public:
  explicit ByteWriter(rt::Endian endian = rt::Endian::BIG) : m_endian(endian) {}

  rt::Endian endian() const { return m_endian; }
  void setEndian(rt::Endian endian) { m_endian = endian; }
  std::size_t size() const { return m_bytes.size(); }
  const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

  ByteWriter& u8(std::uint8_t v) {
    m_bytes.push_back(v);
    return *this;
  }
  ByteWriter& raw(std::initializer_list<std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes);
    return *this;
  }
  ByteWriter& text(std::string_view s) {
    m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    return *this;
  }
  ByteWriter& u16(std::uint16_t v) { return put(v, 2); }
  ByteWriter& u32(std::uint32_t v) { return put(v, 4); }
  ByteWriter& u64(std::uint64_t v) { return put(v, 8); }
  // Writes the 2-byte big-endian value at `at` (a JPEG segment length written afterwards).
  void patchBig16(std::size_t at, std::uint16_t v) {
    m_bytes[at] = static_cast<std::uint8_t>(v >> 8);
    m_bytes[at + 1] = static_cast<std::uint8_t>(v);
  }
  // Writes the 4-byte value at `at`, in the writer's byte order.
  void patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      const int shift = m_endian == rt::Endian::BIG ? 8 * (3 - i) : 8 * i;
      m_bytes[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
  }

 private:
  ByteWriter& put(std::uint64_t v, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = m_endian == rt::Endian::BIG ? 8 * (size - 1 - i) : 8 * i;
      m_bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return *this;
  }

  rt::Endian m_endian;
  std::vector<std::uint8_t> m_bytes;
};

}  // namespace dw::exif::internal
