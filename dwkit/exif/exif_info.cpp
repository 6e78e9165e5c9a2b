#include "dwkit/exif/exif_info.h"

#include <memory>
#include <span>
#include <vector>

#include "dwkit/exif/tags.h"

namespace dw::exif {

namespace {

// The tags of the pointers that the walk follows: ExifIFDPointer, GPSInfoIFDPointer,
// InteroperabilityIFDPointer, JPEGInterchangeFormat and JPEGInterchangeFormatLength.
constexpr std::uint16_t EXIF_IFD_POINTER = 0x8769;
constexpr std::uint16_t GPS_INFO_IFD_POINTER = 0x8825;
constexpr std::uint16_t INTEROPERABILITY_IFD_POINTER = 0xa005;
constexpr std::uint16_t JPEG_INTERCHANGE_FORMAT = 0x0201;
constexpr std::uint16_t JPEG_INTERCHANGE_FORMAT_LENGTH = 0x0202;

// Reads bytes one at a time, stopping at the first that differs from `expected` (or raising end
// of data at the first that is missing).
template <std::size_t N>
bool readMatches(rt::ByteBuffer& bytes, const std::array<std::uint8_t, N>& expected) {
  if (bytes.bytesAvailable() >= N) {
    // All there: one bounds check, and the position ends after the first byte that differs.
    const std::uint8_t* at = bytes.bytes().data() + bytes.position();
    for (std::size_t i = 0; i < N; ++i) {
      if (at[i] != expected[i]) {
        bytes.skip(i + 1);
        return false;
      }
    }
    bytes.skip(N);
    return true;
  }
  for (const std::uint8_t b : expected) {
    if (bytes.readUnsignedByte() != b) {
      return false;
    }
  }
  return true;
}

// The offset a pointer property leads to: only one integral number above 0 counts. A list, a
// real or a rational leads nowhere.
}  // namespace

std::optional<std::uint64_t> ExifInfo::pointerOf(const IFD& ifd, std::uint16_t tagID) {
  std::uint64_t offset = 0;
  if (!ifd.getUnsignedProperty(tagID, &offset) || offset == 0) {
    return std::nullopt;
  }
  return offset;
}

void ExifInfo::followPointer(rt::ByteBuffer& bytes, IFD& from, std::uint16_t tagID,
                             const TagTable& table, std::uint64_t base, std::optional<IFD>& to) {
  const std::optional<std::uint64_t> offset = pointerOf(from, tagID);
  if (!offset) {
    return;
  }
  bytes.setPosition(base + *offset);
  to.emplace(bytes, table, base);
  from.deleteProperty(tagID);  // the property goes, the entry stays
}

ExifInfo::ExifInfo(rt::ByteBuffer& bytes, bool validateJPEG) {
  if (validateJPEG && (!readMatches(bytes, SOI_MAKER) || !readMatches(bytes, APP1_MAKER))) {
    return;
  }
  // The segment length is big-endian whatever the buffer's order; it counts its own two bytes.
  const std::uint64_t segmentStart = bytes.position();
  const std::uint8_t high = bytes.readUnsignedByte();
  const std::uint8_t low = bytes.readUnsignedByte();
  const std::int64_t length = (high << 8) | low;
  if (length - 2 > static_cast<std::int64_t>(bytes.bytesAvailable())) {
    return;
  }
  if (!readMatches(bytes, EXIF_HEADER)) {
    return;
  }

  const TIFFHeader header(bytes);
  const std::uint64_t base = header.position();
  // Built in place: an error below leaves the construction, so no partial result is seen.
  IFDSet& set = m_ifds.emplace();

  // The primary directory is where the header says (usually right after it, offset 8), but
  // only an offset past the header and inside the segment counts: anything else (0 is common
  // in hand-made blocks) is read as the directory right after the header.
  const std::uint64_t segmentEnd = segmentStart + static_cast<std::uint64_t>(length);
  const std::uint64_t first = header.firstIFDOffset();
  const bool followFirst = first >= TIFFHeader::OFFSET && base + first < segmentEnd;
  bytes.setPosition(base + (followFirst ? first : TIFFHeader::OFFSET));
  IFD& primary = set.m_primary.emplace(bytes, Tags_PRIMARY::data, base);
  // Each directory keeps its values within the bound of the block's size; so do the five
  // together.
  const std::uint64_t room = bytes.length() - base;
  std::uint64_t valueBytes = primary.valueBytes();
  const auto claim = [&](const std::optional<IFD>& ifd) {
    if (ifd) {
      valueBytes += ifd->valueBytes();
      IFD::requireValueRoom(valueBytes, room);
    }
  };

  const std::uint32_t next = bytes.readUnsignedInt();
  if (next != 0) {
    bytes.setPosition(base + next);
    set.m_thumbnail.emplace(bytes, Tags_THUMBNAIL::data, base);
    claim(set.m_thumbnail);
  }

  followPointer(bytes, primary, EXIF_IFD_POINTER, Tags_EXIF::data, base, set.m_exif);
  claim(set.m_exif);
  followPointer(bytes, primary, GPS_INFO_IFD_POINTER, Tags_GPS::data, base, set.m_gps);
  claim(set.m_gps);
  if (set.m_exif) {
    followPointer(bytes, *set.m_exif, INTEROPERABILITY_IFD_POINTER, Tags_INTEROPERABILITY::data,
                  base, set.m_interoperability);
    claim(set.m_interoperability);
  }

  if (set.m_thumbnail) {
    IFD& thumbnail = *set.m_thumbnail;
    const std::optional<std::uint64_t> offset = pointerOf(thumbnail, JPEG_INTERCHANGE_FORMAT);
    const std::optional<std::uint64_t> size = pointerOf(thumbnail, JPEG_INTERCHANGE_FORMAT_LENGTH);
    if (offset && size) {
      bytes.setPosition(base + *offset);
      const std::span<const std::uint8_t> jpeg = bytes.readSpan(*size);  // checked first
      if (std::shared_ptr<const void> owner = bytes.share()) {
        m_thumbnailData.emplace(rt::ByteBuffer::shared(std::move(owner), jpeg));
      } else {
        m_thumbnailData.emplace(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
      }
      thumbnail.deleteProperty(JPEG_INTERCHANGE_FORMAT);
      thumbnail.deleteProperty(JPEG_INTERCHANGE_FORMAT_LENGTH);
    }
  }

  m_tiffHeader = header;
}

}  // namespace dw::exif
