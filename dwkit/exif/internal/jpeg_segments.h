// Finds the APP1 "Exif" segment of a JPEG, for callers of ExifInfo whose JPEGs carry other
// segments first (most cameras write APP0 before APP1). The reader itself only accepts APP1
// right after the start-of-image marker; this walk lets it parse the segment from its length
// field with validateJPEG false.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dwkit/exif/exif_info.h"

namespace dw::exif::internal {

// The position of the length field of the first APP1 segment that begins "Exif\0\0", or none
// when the bytes are not a JPEG, the walk reaches the image data or a segment is malformed.
std::optional<std::uint64_t> findExifSegment(std::span<const std::uint8_t> jpeg);

// Parses the EXIF of a JPEG held in `bytes` (position 0): as ExifInfo does when the Exif
// segment directly follows the start-of-image marker, otherwise from the segment found by
// findExifSegment. None when there is no Exif segment. Throws rt::EndOfDataError like ExifInfo.
std::optional<ExifInfo> readJpegExif(rt::ByteBuffer& bytes);

}  // namespace dw::exif::internal
