#include "dwkit/exif/exif_info.h"

#include <span>

#include "dwkit/exif/tags.h"

namespace dw::exif {

namespace {

// Reads bytes one at a time, stopping at the first that differs from `expected`.
template <std::size_t N>
bool readMatches(rt::ByteBuffer& bytes, const std::array<std::uint8_t, N>& expected) {
  for (const std::uint8_t b : expected) {
    if (bytes.readUnsignedByte() != b) {
      return false;
    }
  }
  return true;
}

// The offset a pointer property leads to: only one integral number above 0 counts. A list, a
// real or a rational leads nowhere.
std::optional<std::uint64_t> pointerOf(const IFD& ifd, std::string_view name) {
  const Value* value = ifd.getProperty(name);
  std::uint64_t offset = 0;
  if (value == nullptr || !value->getUnsigned(&offset) || offset == 0) {
    return std::nullopt;
  }
  return offset;
}

// Reads the directory that the pointer property `name` of `from` leads to, then removes the
// property. A pointer that leads nowhere keeps its property and reads nothing.
std::optional<IFD> followPointer(rt::ByteBuffer& bytes, IFD& from, std::string_view name,
                                 const TagTable& table, std::uint64_t base) {
  const std::optional<std::uint64_t> offset = pointerOf(from, name);
  if (!offset) {
    return std::nullopt;
  }
  bytes.setPosition(base + *offset);
  std::optional<IFD> ifd(std::in_place, bytes, table, base);
  from.deleteProperty(name);
  return ifd;
}

}  // namespace

ExifInfo::ExifInfo(rt::ByteBuffer& bytes, bool validateJPEG) {
  if (validateJPEG && (!readMatches(bytes, SOI_MAKER) || !readMatches(bytes, APP1_MAKER))) {
    return;
  }
  // The segment length is big-endian whatever the buffer's order.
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
  IFDSet set;

  // The primary directory is where the header says, usually right after it (offset 8).
  bytes.setPosition(base + header.firstIFDOffset());
  IFD& primary = set.m_primary.emplace(bytes, Tags_PRIMARY::data, base);

  const std::uint32_t next = bytes.readUnsignedInt();
  if (next != 0) {
    bytes.setPosition(base + next);
    set.m_thumbnail.emplace(bytes, Tags_THUMBNAIL::data, base);
  }

  set.m_exif = followPointer(bytes, primary, "ExifIFDPointer", Tags_EXIF::data, base);
  set.m_gps = followPointer(bytes, primary, "GPSInfoIFDPointer", Tags_GPS::data, base);
  if (set.m_exif) {
    set.m_interoperability = followPointer(bytes, *set.m_exif, "InteroperabilityIFDPointer",
                                           Tags_INTEROPERABILITY::data, base);
  }

  if (set.m_thumbnail) {
    IFD& thumbnail = *set.m_thumbnail;
    const std::optional<std::uint64_t> offset = pointerOf(thumbnail, "JPEGInterchangeFormat");
    const std::optional<std::uint64_t> size = pointerOf(thumbnail, "JPEGInterchangeFormatLength");
    if (offset && size) {
      bytes.setPosition(base + *offset);
      m_thumbnailData.emplace(bytes.readBytes(*size));  // checked before it is allocated
      thumbnail.deleteProperty("JPEGInterchangeFormat");
      thumbnail.deleteProperty("JPEGInterchangeFormatLength");
    }
  }

  m_tiffHeader = header;
  m_ifds = std::move(set);
}

}  // namespace dw::exif
