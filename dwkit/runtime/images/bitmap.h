// A decoded picture as a display object: its size in pixels and its pixels as 8-bit RGBA, rows
// from top to bottom. The image loader makes one for each picture it decodes and shows it as
// its content (its only child).
//
// clang-format off
//   std::shared_ptr<dw::rt::Bitmap> picture = loader.content();
//   std::span<const std::uint8_t> rgba = picture->pixels();  // width * height * 4 bytes
// clang-format on
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dwkit/runtime/display/display_object.h"

namespace dw::rt {

class Bitmap : public DisplayObject {
 public:
  // Takes `rgba`, which must hold exactly width * height * 4 bytes; otherwise throws
  // InvalidArgumentError.
  Bitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  // The pixels, R G B A per pixel, rows from top to bottom without padding.
  std::span<const std::uint8_t> pixels() const { return m_pixels; }

 private:
  std::uint32_t m_width;
  std::uint32_t m_height;
  std::vector<std::uint8_t> m_pixels;
};

}  // namespace dw::rt
