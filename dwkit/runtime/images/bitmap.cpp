/*
 * Ties a pixel buffer to its dimensions when a bitmap is constructed.
 */
#include "dwkit/runtime/images/bitmap.h"

#include "dwkit/runtime/platform/errors.h"

namespace dw::rt {

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba)
    : m_width(width), m_height(height), m_pixels(std::move(rgba)) {
  // Tests m_pixels because `rgba` is already moved from; 2 x 3 pixels need 24 bytes.
  if (static_cast<std::uint64_t>(width) * height * 4 != m_pixels.size()) {
    throw InvalidArgumentError("Bitmap pixels do not match its size.");
  }
}

}  // namespace dw::rt
