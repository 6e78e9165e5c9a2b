// Small JPEG and PNG images encoded at test time (libjpeg and libpng), for tests of image
// loading and of EXIF reading.
//
// clang-format off
//   std::vector<std::uint8_t> jpeg = dw::rt::testing::encodeTestJpeg(8, 4, exifPayload);
//   std::vector<std::uint8_t> png = dw::rt::testing::encodeTestPng(3, 2);
// clang-format on
//
// Pixel (x, y) has red = x * 16, green = y * 16, blue = 128 (alpha 255), so a test can check a
// decoded picture roughly (JPEG is lossy) or exactly (PNG).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dw::rt::testing {

// The colour spaces of test JPEGs. GRAY pixels have the grey value x * 16. CMYK pixels are all
// (255, 0, 0, 255) as written, which in the inverted convention of the Adobe segment libjpeg
// adds to CMYK files means pure red.
enum class TestJpegColor { RGB, GRAY, CMYK };

// A baseline JPEG. With `app1Payload` not empty its first segment after the start-of-image
// marker is an APP1 segment holding exactly those bytes (an EXIF block begins "Exif\0\0"), and
// there is no JFIF segment. Throws std::runtime_error when libjpeg fails.
std::vector<std::uint8_t> encodeTestJpeg(std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> app1Payload = {},
                                         TestJpegColor color = TestJpegColor::RGB);

// An 8-bit RGB PNG (no alpha channel). Throws std::runtime_error when libpng fails.
std::vector<std::uint8_t> encodeTestPng(std::uint32_t width, std::uint32_t height);

}  // namespace dw::rt::testing
