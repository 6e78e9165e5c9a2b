// Reads the EXIF metadata of a JPEG held in memory: checks the start-of-image marker and the
// APP1 "Exif" segment, reads the TIFF header, walks the five directories (primary, thumbnail,
// exif, gps, interoperability) and copies out the embedded thumbnail. One parse per construction.
//
// clang-format off
//   dw::rt::ByteBuffer bytes = dw::rt::ByteBuffer::view(jpeg);
//   dw::exif::ExifInfo info(bytes);
//   if (info.ifds()) { ... info.ifds()->exif() ... }
// clang-format on
//
// A JPEG or segment that is not recognised gives an empty result (no header, no directories, no
// thumbnail), not an error. Running out of bytes anywhere after the framing throws
// rt::EndOfDataError out of the constructor. Offsets are checked against the end of the buffer
// only, in 64-bit arithmetic; the walk visits each of the five directories at most once. Values
// may share bytes, but values that together claim many times the bytes the buffer holds after
// the TIFF header (more than twice them and 64 KiB, see IFD::valueRoom) raise the same error, so
// that a parse and the reading of every value cost memory and time in proportion to the
// buffer's size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dwkit/exif/ifd_set.h"
#include "dwkit/exif/tiff_header.h"
#include "dwkit/runtime/files/byte_buffer.h"

namespace dw::exif {

class ExifInfo {
 public:
  static constexpr std::array<std::uint8_t, 2> SOI_MAKER{0xFF, 0xD8};
  static constexpr std::array<std::uint8_t, 2> APP1_MAKER{0xFF, 0xE1};
  static constexpr std::array<std::uint8_t, 6> EXIF_HEADER{0x45, 0x78, 0x69, 0x66, 0x00, 0x00};

  // Parses from the buffer's position. With `validateJPEG` the position must be the JPEG's first
  // byte (FF D8 FF E1 follow); without, the caller has read those markers and the position is
  // at the APP1 length field. Leaves the buffer in the TIFF byte order after the last byte read
  // (its byte order unchanged when the framing is not recognised). When the buffer owns its
  // bytes, the result shares them (the buffer becomes a shared one, see rt::ByteBuffer::share):
  // the directories decode their values from them on demand and the thumbnail is a slice of
  // them. From a view, the values' bytes and the thumbnail are copied. Either way the caller's
  // buffer may go once this returns.
  explicit ExifInfo(rt::ByteBuffer& bytes, bool validateJPEG = true);

  // The TIFF header; none when the framing was not recognised.
  const std::optional<TIFFHeader>& tiffHeader() const { return m_tiffHeader; }
  // The directories found; none when the framing was not recognised.
  const std::optional<IFDSet>& ifds() const { return m_ifds; }
  // The thumbnail's bytes (not checked to be a JPEG), in a buffer of their own that owns them
  // (shared with the parsed bytes, or a copy); none without a complete thumbnail reference
  // (offset and length both integral numbers above 0).
  const std::optional<rt::ByteBuffer>& thumbnailData() const { return m_thumbnailData; }

 private:
  // The offset that the pointer property of tag `tagID` in `ifd` leads to: only one integral
  // number above 0 counts. A list, a real or a rational leads nowhere.
  static std::optional<std::uint64_t> pointerOf(const IFD& ifd, std::uint16_t tagID);
  // Reads the directory that the pointer property of tag `tagID` in `from` leads to into `to`,
  // then removes the property. A pointer that leads nowhere keeps its property and reads nothing.
  static void followPointer(rt::ByteBuffer& bytes, IFD& from, std::uint16_t tagID,
                            const TagTable& table, std::uint64_t base, std::optional<IFD>& to);

  std::optional<TIFFHeader> m_tiffHeader;
  std::optional<IFDSet> m_ifds;
  std::optional<rt::ByteBuffer> m_thumbnailData;
};

}  // namespace dw::exif
