// Decodes JPEG (libjpeg) and PNG (libpng) bytes into 8-bit RGBA pixels, for the image loader.
// Pure and thread-safe: it touches only its arguments, so the loader runs it on a worker thread.
//
// clang-format off
//   internal::DecodedImage image = internal::decodeImage(bytes, 256 * 1024 * 1024);
//   if (!image.ok()) report(image.error);
// clang-format on
//
// The input is untrusted. Every decoder failure (a corrupt or truncated stream, an unsupported
// kind of image) becomes an error text; nothing throws, aborts or writes to stderr. An image
// whose width × height × 4 exceeds `maxDecodedBytes` is refused after its header is read and
// before any pixel memory is allocated.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace dw::rt::internal {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom, R G B A
  std::string error;                 // empty on success

  bool ok() const { return error.empty(); }
};

// Decodes `bytes` as a JPEG (starting FF D8 FF) or a PNG (starting with its 8-byte signature).
DecodedImage decodeImage(std::span<const std::uint8_t> bytes, std::uint64_t maxDecodedBytes);

}  // namespace dw::rt::internal
