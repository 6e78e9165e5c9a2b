// libFuzzer target for the EXIF reader: every input is parsed as a whole JPEG (validateJPEG
// true) and as an APP1 segment from its length field (validateJPEG false), each from a view and
// from an owning buffer, and through the segment walk of the dw-exif tool. Each parse must end in a
// result or the end-of-data error; then every entry of every directory is read, name, value as
// read and decoded value, and every property, so that the cost of decoding every value is paid on
// each input. Inputs go up to 1 MiB (see CMakeLists.txt): large enough for directories of
// thousands of entries whose values overlap.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dwkit/exif/exif_info.h"
#include "dwkit/exif/internal/jpeg_segments.h"

namespace {

std::size_t touch(const dw::exif::ExifInfo& info) {
  std::size_t n = 0;
  if (!info.ifds()) {
    return n;
  }
  const dw::exif::IFDSet& set = *info.ifds();
  for (const auto* ifd :
       {&set.primary(), &set.exif(), &set.gps(), &set.interoperability(), &set.thumbnail()}) {
    if (!ifd->has_value()) {
      continue;
    }
    for (const dw::exif::IFDEntry& entry : (*ifd)->entries()) {
      n += entry.tagName().size() + entry.data().toString().size() + entry.data().isTruthy() +
           entry.originalData().size() + entry.tag().size();
      n += (*ifd)->getEntryByTagID(entry.tagID()) != nullptr;
    }
    for (const std::string_view name : (*ifd)->propertyNames()) {
      n += (*ifd)->getProperty(name) != nullptr;
    }
  }
  if (info.thumbnailData()) {
    n += info.thumbnailData()->length();
  }
  return n;
}

// Parses a copy of the input, from a view of it or from a buffer that owns it, and frees the copy
// before the result is walked: values decoded on demand must not need the caller's bytes.
void parse(std::span<const std::uint8_t> bytes, bool validateJPEG, bool owned) {
  std::optional<dw::exif::ExifInfo> info;
  {
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
    dw::rt::ByteBuffer buffer =
        owned ? dw::rt::ByteBuffer(std::move(copy)) : dw::rt::ByteBuffer::view(copy);
    try {
      info.emplace(buffer, validateJPEG);
    } catch (const dw::rt::EndOfDataError&) {
    }
  }
  if (info) {
    volatile std::size_t sink = touch(*info);
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (const bool owned : {false, true}) {
    parse(bytes, true, owned);
    parse(bytes, false, owned);
  }
  dw::rt::ByteBuffer buffer = dw::rt::ByteBuffer::view(bytes);
  try {
    if (const auto info = dw::exif::internal::readJpegExif(buffer)) {
      volatile std::size_t sink = touch(*info);
      (void)sink;
    }
  } catch (const dw::rt::EndOfDataError&) {
  }
  return 0;
}
