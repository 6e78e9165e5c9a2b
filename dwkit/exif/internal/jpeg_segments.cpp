#include "dwkit/exif/internal/jpeg_segments.h"

#include <cstring>

namespace dw::exif::internal {

std::optional<std::uint64_t> findExifSegment(std::span<const std::uint8_t> jpeg) {
  const std::uint64_t n = jpeg.size();
  if (n < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) {
    return std::nullopt;
  }
  std::uint64_t pos = 2;
  while (pos < n) {
    if (jpeg[pos] != 0xFF) {
      return std::nullopt;  // not at a marker: malformed
    }
    while (pos < n && jpeg[pos] == 0xFF) {
      ++pos;  // fill bytes
    }
    if (pos >= n) {
      return std::nullopt;
    }
    const std::uint8_t marker = jpeg[pos++];
    if (marker == 0xD9 || marker == 0xDA) {
      return std::nullopt;  // end of image, or the image data starts: no metadata beyond
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      continue;  // markers without a length
    }
    if (n - pos < 2) {
      return std::nullopt;
    }
    const std::uint64_t length = (std::uint64_t{jpeg[pos]} << 8) | jpeg[pos + 1];
    if (length < 2) {
      return std::nullopt;
    }
    if (marker == 0xE1 && n - pos >= 8 &&
        std::memcmp(jpeg.data() + pos + 2, ExifInfo::EXIF_HEADER.data(), 6) == 0) {
      return pos;
    }
    pos += length;
  }
  return std::nullopt;
}

std::optional<ExifInfo> readJpegExif(rt::ByteBuffer& bytes) {
  const std::optional<std::uint64_t> at = findExifSegment(bytes.bytes());
  if (!at) {
    return std::nullopt;
  }
  bytes.setPosition(0);
  bytes.setEndian(rt::Endian::BIG);
  if (*at == 4) {
    return std::optional<ExifInfo>(std::in_place, bytes, true);
  }
  bytes.setPosition(*at);
  return std::optional<ExifInfo>(std::in_place, bytes, false);
}

}  // namespace dw::exif::internal
