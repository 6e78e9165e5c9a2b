// libFuzzer target for the EXIF reader: every input is parsed as a whole JPEG (validateJPEG
// true), as an APP1 segment from its length field (validateJPEG false), and through the segment
// walk of the dw-exif tool. Each parse must end in a result or the end-of-data error; the
// results are walked so that every value is touched.
#include <cstddef>
#include <cstdint>
#include <span>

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
      n += entry.tagName().size() + entry.data().toString().size() + entry.data().isTruthy();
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

void parse(std::span<const std::uint8_t> bytes, bool validateJPEG) {
  dw::rt::ByteBuffer buffer = dw::rt::ByteBuffer::view(bytes);
  try {
    const dw::exif::ExifInfo info(buffer, validateJPEG);
    volatile std::size_t sink = touch(info);
    (void)sink;
  } catch (const dw::rt::EndOfDataError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  parse(bytes, true);
  parse(bytes, false);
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
