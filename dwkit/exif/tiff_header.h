// The 8-byte TIFF header at the start of an EXIF block: the byte order ("II" little-endian,
// anything else big-endian), the mark (42) and the offset of the first directory. Its position
// in the buffer is the base of every offset in the block.
//
// clang-format off
//   dw::exif::TIFFHeader header(bytes);  // bytes now read in the header's byte order
//   bytes.setPosition(header.position() + header.firstIFDOffset());
// clang-format on
#pragma once

#include <cstdint>

#include "dwkit/runtime/files/byte_buffer.h"

namespace dw::exif {

class TIFFHeader {
 public:
  static constexpr std::uint16_t INTEL_ENDIAN = 18761;  // 0x4949, "II"
  static constexpr std::uint16_t MARK = 42;
  static constexpr std::uint32_t OFFSET = 8;  // first-directory offset when it follows the header

  // Reads the header at the buffer's position and switches the buffer to the header's byte
  // order. Throws rt::EndOfDataError when fewer than 8 bytes are left.
  explicit TIFFHeader(rt::ByteBuffer& bytes);

  rt::Endian endian() const { return m_endian; }
  // Position of the header's first byte in the buffer: the base of the block's offsets.
  std::uint64_t position() const { return m_position; }
  // The mark as read (42 in a well-formed block; other values are not refused).
  std::uint16_t mark() const { return m_mark; }
  // The offset of the first (primary) directory from position().
  std::uint32_t firstIFDOffset() const { return m_firstIFDOffset; }

 private:
  std::uint64_t m_position;
  rt::Endian m_endian = rt::Endian::BIG;
  std::uint16_t m_mark = 0;
  std::uint32_t m_firstIFDOffset = 0;
};

}  // namespace dw::exif
